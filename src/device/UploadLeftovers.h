// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// The temporary names of the uploads under way on each device, kept on the
// computer ("<dataHome>/Orvane/upload-leftovers.json"), so that the partial
// file of an upload that the device's departure cut short (it cannot be
// removed over a connection that is gone) is removed at the device's next
// connection. A name is recorded before its upload starts and forgotten once
// the upload is complete or its partial file is gone; a package staged for an
// install is recorded while it waits for the device's installer. Any thread.
namespace UploadLeftovers {

// `device` is the device's identifier; nothing is kept without one.
void record(const QString& device, const QString& devicePath);
void forget(const QString& device, const QString& devicePath);
QStringList recorded(const QString& device);
// Whether `devicePath` names an upload's temporary file.
bool isUploadName(const QString& devicePath);
QString uploadMarker();
// The device folder where packages wait for the device's installer: what is
// in it is the program's own, staged for an install and removed after it.
QString stagingFolder();
// Whether a recorded `devicePath` is the program's to remove: an upload's
// temporary file, or a package staged for an install.
bool mayRemove(const QString& devicePath);

} // namespace UploadLeftovers
