/*
 * Drives the libimobiledevice lockdownd client against a fake device that the fixture's fake
 * usbmuxd (m_mux) serves. The checks cover pairing, sessions, value reads, service starts and
 * refusals. Each test opens a device handle and then a client, either through the library's
 * handshake or through openLockdown. openLockdown is the path the tests use when they want no
 * session. Parameterised suites script the fake's answers before the client is opened. Results are
 * read from three places: the library's return codes, the fake device's log of requests, and the
 * mux's stored pair records and failure log. A test that provokes a failure on purpose clears that
 * log afterwards.
 */
#include <plist/plist.h>

#include "FakeDeviceFixture.h"
#include "Plist.h"
#include "WaitUntil.h"

namespace {

// Reads one key from the default domain (a null domain) and turns the plist into a QVariant. The
// library's code goes to rc whatever the outcome.
QVariant valueOf(lockdownd_client_t client, const char* key, lockdownd_error_t* rc)
{
    plist_t node = nullptr;
    *rc = lockdownd_get_value(client, nullptr, key, &node);
    // With no node the result is an invalid QVariant. This is how a caller tells "no value" apart
    // from an empty string: the DeviceClass case below gets the first, the ProductVersion case the
    // second.
    const QVariant value = node ? Plist::fromNode(node) : QVariant();
    plist_free(node);
    return value;
}

class Lockdownd : public FakeDeviceFixture {
protected:
    void SetUp() override
    {
        FakeDeviceFixture::SetUp();
        // Attaches the fake device to the fake mux before any test body runs, so a test only has
        // to call openDevice.
        m_mux.attach(m_device.get());
    }
};

// The first handshake has no pair record, so it pairs and stores one in the mux. The second finds
// that record and only starts a session.
TEST_F(Lockdownd, HandshakePairsOnceAndStartsAPlainSession)
{
    Device device = openDevice();
    ASSERT_TRUE(device);
    {
        lockdownd_client_t raw = nullptr;
        ASSERT_EQ(lockdownd_client_new_with_handshake(device.get(), &raw, "orvane-test"),
                  LOCKDOWN_E_SUCCESS);
        // The inner block ends this first client's life before the stored record is read and
        // before the second handshake.
        Lockdown client(raw);
    }
    // The host's pair record went to usbmuxd, with the device's key in its certificate.
    const QVariantMap record = Plist::parse(m_mux.pairRecord(m_device->udid())).toMap();
    const QString hostId = record.value("HostID").toString();
    ASSERT_FALSE(hostId.isEmpty());
    EXPECT_TRUE(m_device->trustsHost(hostId));
    EXPECT_TRUE(
        FakeDevice::certificateHoldsPublicKey(record.value("DeviceCertificate").toByteArray()));
    // The record carries the mux's own SystemBUID, which ties the record to this host's mux.
    EXPECT_EQ(record.value("SystemBUID").toString(), m_mux.systemBuid());
    EXPECT_FALSE(record.value("HostPrivateKey").toByteArray().isEmpty());

    // A second handshake finds the record and does not pair again.
    lockdownd_client_t raw = nullptr;
    ASSERT_EQ(lockdownd_client_new_with_handshake(device.get(), &raw, "orvane-test"),
              LOCKDOWN_E_SUCCESS);
    Lockdown client(raw);
    const QStringList requests = m_device->lockdownRequests();
    // Across the two handshakes the device saw one Pair but two StartSession requests, one for
    // each client.
    EXPECT_EQ(requests.count(QStringLiteral("Pair")), 1);
    EXPECT_EQ(requests.count(QStringLiteral("StartSession")), 2);
    EXPECT_TRUE(requests.contains(QStringLiteral("QueryType")));
}

// Only ProductType is set here. The other expected answers are the fake's own defaults, so this
// also pins them.
TEST_F(Lockdownd, AnswersTheValuesTheDeviceLayerReads)
{
    m_device->setValue(QStringLiteral("ProductType"), QStringLiteral("iPad4,5"));
    Device device = openDevice();
    Lockdown client = openLockdown(device.get());
    ASSERT_TRUE(client);
    // Each case pairs a key with the string the client must read back for it.
    const std::pair<const char*, QString> cases[] = {
        {"DeviceClass", QStringLiteral("iPhone")},     {"ProductVersion", QStringLiteral("16.7.2")},
        {"DeviceName", QStringLiteral("Test iPhone")}, {"UniqueDeviceID", m_device->udid()},
        {"ProductType", QStringLiteral("iPad4,5")},
    };
    for (const auto& [key, expected] : cases) {
        SCOPED_TRACE(key);
        lockdownd_error_t rc = LOCKDOWN_E_UNKNOWN_ERROR;
        EXPECT_EQ(valueOf(client.get(), key, &rc).toString(), expected);
        EXPECT_EQ(rc, LOCKDOWN_E_SUCCESS);
    }
    char* type = nullptr;
    EXPECT_EQ(lockdownd_query_type(client.get(), &type), LOCKDOWN_E_SUCCESS);
    // A lockdown client's query type names the lockdown service itself. The string is the
    // library's heap copy, so the test frees it.
    EXPECT_STREQ(type, "com.apple.mobile.lockdown");
    free(type);
}

TEST_F(Lockdownd, AMissingValueIsAnErrorWithoutValue)
{
    // A device reached over Wi-Fi announces neither of these.
    m_device->setValue(QStringLiteral("DeviceClass"), {});
    // Clearing a value with {} makes the device answer with no value, which the library reports as
    // LOCKDOWN_E_MISSING_VALUE. An empty QString is a value the device does send: it comes back as
    // an empty string with success.
    m_device->setValue(QStringLiteral("ProductVersion"), QString());
    Device device = openDevice();
    Lockdown client = openLockdown(device.get());
    // rc starts as success, so the first check only passes if valueOf wrote the error code.
    lockdownd_error_t rc = LOCKDOWN_E_SUCCESS;
    EXPECT_FALSE(valueOf(client.get(), "DeviceClass", &rc).isValid());
    EXPECT_EQ(rc, LOCKDOWN_E_MISSING_VALUE);
    EXPECT_EQ(valueOf(client.get(), "ProductVersion", &rc).toString(), QString());
    EXPECT_EQ(rc, LOCKDOWN_E_SUCCESS);
}

// Each answers list is handed out in order, one answer per request. An empty list means the device
// accepts. pair and validate are the codes the library must return for the two calls.
struct PairCase {
    const char* name;
    QStringList pairAnswers;
    QStringList validateAnswers;
    lockdownd_error_t pair;
    lockdownd_error_t validate;
};

class Pairing : public Lockdownd,
                public ::testing::WithParamInterface<PairCase> {};

// The answers a device gives while it is locked, while the trust dialog is up,
// after the user declined, and when it does not know the host; and libimobiledevice's codes for
// them.
TEST_P(Pairing, MapsTheDeviceAnswerToLockdownCodes)
{
    const PairCase& c = GetParam();
    // A generation that still knows ValidatePair.
    m_device->setValue(QStringLiteral("ProductVersion"), QStringLiteral("10.3.3"));
    // The answers are scripted before the device is opened, so the very first Pair and
    // ValidatePair meet them.
    m_device->scriptPairAnswers(c.pairAnswers);
    m_device->scriptValidatePairAnswers(c.validateAnswers);
    Device device = openDevice();
    Lockdown client = openLockdown(device.get());
    ASSERT_TRUE(client);
    EXPECT_EQ(lockdownd_pair(client.get(), nullptr), c.pair);
    // When Pair was refused no record exists, so validation presents a host the device does not
    // know and gets LOCKDOWN_E_INVALID_HOST_ID.
    EXPECT_EQ(lockdownd_validate_pair(client.get(), nullptr), c.validate);
}

// The lambda makes each case's name the suffix of its test name.
INSTANTIATE_TEST_SUITE_P(
    Lockdownd, Pairing,
    ::testing::Values(PairCase{"Success", {}, {}, LOCKDOWN_E_SUCCESS, LOCKDOWN_E_SUCCESS},
                      PairCase{"PasswordProtected",
                               {"PasswordProtected"},
                               {},
                               LOCKDOWN_E_PASSWORD_PROTECTED,
                               LOCKDOWN_E_INVALID_HOST_ID},
                      PairCase{"DialogPending",
                               {"PairingDialogResponsePending"},
                               {},
                               LOCKDOWN_E_PAIRING_DIALOG_RESPONSE_PENDING,
                               LOCKDOWN_E_INVALID_HOST_ID},
                      PairCase{"UserDenied",
                               {"UserDeniedPairing"},
                               {},
                               LOCKDOWN_E_USER_DENIED_PAIRING,
                               LOCKDOWN_E_INVALID_HOST_ID},
                      PairCase{"ValidateLocked",
                               {},
                               {"PasswordProtected"},
                               LOCKDOWN_E_SUCCESS,
                               LOCKDOWN_E_PASSWORD_PROTECTED},
                      PairCase{"ValidateUnknownHost",
                               {},
                               {"InvalidHostID"},
                               LOCKDOWN_E_SUCCESS,
                               LOCKDOWN_E_INVALID_HOST_ID}),
    [](const ::testing::TestParamInfo<PairCase>& info) { return std::string(info.param.name); });

TEST_F(Lockdownd, PairingSucceedsOnceTheUserTrusts)
{
    m_device->setValue(QStringLiteral("ProductVersion"), QStringLiteral("10.3.3"));
    // The two refusals are used up by the first two lockdownd_pair calls. The third call finds no
    // script left and succeeds.
    m_device->scriptPairAnswers(
        {QStringLiteral("PasswordProtected"), QStringLiteral("PairingDialogResponsePending")});
    Device device = openDevice();
    Lockdown client = openLockdown(device.get());
    EXPECT_EQ(lockdownd_pair(client.get(), nullptr), LOCKDOWN_E_PASSWORD_PROTECTED);
    EXPECT_EQ(lockdownd_pair(client.get(), nullptr), LOCKDOWN_E_PAIRING_DIALOG_RESPONSE_PENDING);
    // A refused Pair stores nothing in the mux. Only the successful one leaves a record.
    EXPECT_TRUE(m_mux.pairRecord(m_device->udid()).isEmpty());
    EXPECT_EQ(lockdownd_pair(client.get(), nullptr), LOCKDOWN_E_SUCCESS);
    EXPECT_FALSE(m_mux.pairRecord(m_device->udid()).isEmpty());
    EXPECT_EQ(lockdownd_validate_pair(client.get(), nullptr), LOCKDOWN_E_SUCCESS);
}

// knowsValidatePair says whether the device accepts ValidatePair. tls12 says whether its sessions
// run TLS 1.2 or newer and so refuse a client capped at 1.0.
struct Generation {
    const char* name;
    const char* version;
    bool knowsValidatePair;
    bool tls12;
};

// gtest prints a parameter with this, so failure messages show just the generation's name.
void PrintTo(const Generation& g, std::ostream* os) { *os << g.name; }

class Generations : public Lockdownd,
                    public ::testing::WithParamInterface<Generation> {};

// What each generation of device answers through the unmodified library: a
// session needs a trusted host and runs over TLS of the device's versions;
// ValidatePair is a request only older devices know.
TEST_P(Generations, AnswerSessionsAndValidationAsTheirGeneration)
{
    const Generation& g = GetParam();
    m_device->setValue(QStringLiteral("ProductVersion"), QString::fromLatin1(g.version));
    Device device = openDevice();
    {
        Lockdown client = openLockdown(device.get());
        // A host ID of all zeros is not trusted, so the session is refused before any pairing.
        EXPECT_EQ(lockdownd_start_session(client.get(), "00000000-0000-0000-0000-000000000000",
                                          nullptr, nullptr),
                  LOCKDOWN_E_INVALID_HOST_ID);
        ASSERT_EQ(lockdownd_pair(client.get(), nullptr), LOCKDOWN_E_SUCCESS);
        // Validation succeeds exactly when the generation still knows the request. On iOS11 and
        // iOS17 it fails.
        EXPECT_EQ(lockdownd_validate_pair(client.get(), nullptr) == LOCKDOWN_E_SUCCESS,
                  g.knowsValidatePair);
    }
    // A client that knows the device's version (the handshake's) offers the
    // TLS the device speaks.
    lockdownd_client_t raw = nullptr;
    ASSERT_EQ(lockdownd_client_new_with_handshake(device.get(), &raw, "orvane-test"),
              LOCKDOWN_E_SUCCESS);
    Lockdown client(raw);
    lockdownd_service_descriptor_t service = nullptr;
    // Starting a service is a request made inside the handshake's session, so by now that
    // session's TLS version has been recorded.
    EXPECT_EQ(lockdownd_start_service(client.get(), "com.apple.afc", &service), LOCKDOWN_E_SUCCESS);
    Service owned(service);
    // The device answered inside the session, so its TLS had started.
    ASSERT_EQ(m_device->sessionTlsVersions().size(), 1);
    const QString tls = m_device->sessionTlsVersions().first();
    // Newer generations may settle on TLS 1.2 or 1.3. The iOS6 device only speaks TLS 1.0.
    if (g.tls12)
        EXPECT_TRUE(tls == QLatin1String("TLSv1.2") || tls == QLatin1String("TLSv1.3"))
            << tls.toStdString();
    else
        EXPECT_EQ(tls, QStringLiteral("TLSv1"));
    client.reset();

    // A client made without the version (on a device handle that never had a
    // handshake) caps TLS at 1.0, which devices from iOS 10 on refuse.
    Device fresh = openDevice();
    Lockdown plain = openLockdown(fresh.get());
    // The HostID comes from the record that the successful lockdownd_pair above stored in the mux.
    const QString hostId =
        Plist::parse(m_mux.pairRecord(m_device->udid())).toMap().value("HostID").toString();
    const lockdownd_error_t rc =
        lockdownd_start_session(plain.get(), hostId.toUtf8().constData(), nullptr, nullptr);
    // Only the iOS6 device, which speaks TLS 1.0 itself, accepts the session from this capped
    // client.
    EXPECT_EQ(rc == LOCKDOWN_E_SUCCESS, !g.tls12) << rc;
    if (g.tls12) {
        // The device sends its refusal before it notes it: the client may
        // hear it first.
        ASSERT_TRUE(waitUntil([&] { return !m_mux.failures().isEmpty(); }));
        ASSERT_EQ(m_mux.failures().size(), 1);
        EXPECT_TRUE(m_mux.failures().first().contains(QStringLiteral("TLS")));
        // The TLS refusal was expected, so it is cleared from the mux's log.
        m_mux.log().clear();
    }
}

INSTANTIATE_TEST_SUITE_P(Lockdownd, Generations,
                         ::testing::Values(Generation{"iOS6", "6.1.3", true, false},
                                           Generation{"iOS10", "10.3.3", true, true},
                                           Generation{"iOS11", "11.4.1", false, true},
                                           Generation{"iOS17", "17.2.1", false, true}),
                         [](const ::testing::TestParamInfo<Generation>& info) {
                             return std::string(info.param.name);
                         });

// answers scripts the device's replies to StartService. expected is the library's code for the
// call.
struct ServiceCase {
    const char* name;
    const char* service;
    QStringList answers;
    lockdownd_error_t expected;
};

class StartService : public Lockdownd,
                     public ::testing::WithParamInterface<ServiceCase> {};

TEST_P(StartService, AnswersOrRefusesTheService)
{
    const ServiceCase& c = GetParam();
    pairInAdvance();
    Device device = openDevice();
    lockdownd_client_t raw = nullptr;
    ASSERT_EQ(lockdownd_client_new_with_handshake(device.get(), &raw, "orvane-test"),
              LOCKDOWN_E_SUCCESS);
    Lockdown client(raw);
    // The answers are scripted after the handshake has finished, so they meet the StartService
    // request of lockdownd_start_service.
    m_device->scriptStartServiceAnswers(c.answers);
    lockdownd_service_descriptor_t service = nullptr;
    EXPECT_EQ(lockdownd_start_service(client.get(), c.service, &service), c.expected);
    Service owned(service);
    // A descriptor is handed out exactly when the call succeeds. "Locked" and "Unknown" leave it
    // null.
    EXPECT_EQ(service != nullptr, c.expected == LOCKDOWN_E_SUCCESS);
    if (service) {
        // A started service here is plain: its descriptor does not ask for SSL.
        EXPECT_EQ(service->ssl_enabled, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lockdownd, StartService,
    ::testing::Values(
        ServiceCase{"Afc", "com.apple.afc", {}, LOCKDOWN_E_SUCCESS},
        ServiceCase{
            "Locked", "com.apple.afc", {"PasswordProtected"}, LOCKDOWN_E_PASSWORD_PROTECTED},
        ServiceCase{"Unknown", "com.example.nothing", {}, LOCKDOWN_E_INVALID_SERVICE}),
    [](const ::testing::TestParamInfo<ServiceCase>& info) { return std::string(info.param.name); });

// openLockdown makes a client with no session, so the device refuses to start a service and no
// descriptor comes back.
TEST_F(Lockdownd, ServiceNeedsASession)
{
    Device device = openDevice();
    Lockdown client = openLockdown(device.get());
    lockdownd_service_descriptor_t service = nullptr;
    EXPECT_NE(lockdownd_start_service(client.get(), "com.apple.afc", &service), LOCKDOWN_E_SUCCESS);
    EXPECT_EQ(service, nullptr);
}

// EnterRecovery is unknown to the fake. It refuses the request and records exactly one failure,
// which names the request, and the test then clears that failure.
TEST_F(Lockdownd, FailsLoudlyOnARequestItDoesNotKnow)
{
    Device device = openDevice();
    Lockdown client = openLockdown(device.get());
    EXPECT_NE(lockdownd_enter_recovery(client.get()), LOCKDOWN_E_SUCCESS);
    ASSERT_EQ(m_mux.failures().size(), 1);
    EXPECT_TRUE(m_mux.failures().first().contains(QStringLiteral("EnterRecovery")));
    m_mux.log().clear();
}

} // namespace
