// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as WhatsApp's ChatStorage.sqlite and, the same file, its
// Contacts.sqlite (a seed holds the tables of both): every chat is listed
// with its people and read whole, or the file gives a shorter answer.
#include <memory>

#include <QFile>

#include "FuzzSupport.h"
#include "QELMessagesWhatsAppDbReader.h"

namespace {

// One scratch folder for the whole run: each input is written over the last
// under the same name, so an input costs its reads, not a folder made and
// removed around them.
FuzzSupport::Scratch* scratch = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FuzzSupport::initialize(argc, argv);
    scratch = new FuzzSupport::Scratch;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString chats =
        scratch->write(QStringLiteral("ChatStorage.sqlite"), FuzzSupport::bytes(data, size));
    // What an earlier input left beside it is no part of this one.
    for (const char* companion : {"-wal", "-shm", "-journal"})
        QFile::remove(chats + QLatin1String(companion));
    std::unique_ptr<QELMessagesWhatsAppDbReader> reader =
        QELMessagesWhatsAppDbReader::create(chats, chats);
    if (!reader)
        FuzzSupport::fail("no reader was made for a chat database that is there");
    reader->setTimeZone(QTimeZone::utc());
    const QList<QELMessagesConversation> conversations = reader->getConversationList();
    if (!conversations.isEmpty())
        FuzzSupport::parsed();
    for (const QELMessagesConversation& conversation : conversations)
        (void)reader->getMessagesFromConversationWithStartDateAndEndDate(conversation, QDateTime(),
                                                                         QDateTime());
    return 0;
}
