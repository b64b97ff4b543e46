/*
 * Exercises the driver's start, stop and command paths against the simulated SCSI disk that the
 * KextTest fixture provides. Each test plugs a chain described by a ChainSpec, starts the driver,
 * and then checks three things: the registry properties it publishes, the "SED_" lines in the
 * kernel log, and the command blocks recorded in the disk's command log. Parameterised suites
 * cover where identity comes from (USB interface, INQUIRY, serial VPD page, revision) and how each
 * retry option of TEST UNIT READY behaves. Faults armed on the disk or on the driver's task
 * builders drive the failure paths.
 */
#include "KextFixture.h"

namespace {

using Entry = sim::ScsiDisk::LogEntry;

// Keeps only each logged command's CDB, in the order sent, so a whole command sequence can be
// compared with == against rows built from the constants below.
std::vector<std::vector<std::uint8_t>> blocks(const std::vector<Entry>& log)
{
    std::vector<std::vector<std::uint8_t>> out;
    for (const auto& e : log)
        out.push_back(e.command.cdb);
    return out;
}

// Six-byte TEST UNIT READY, opcode 0x00.
const std::vector<std::uint8_t> kTur = { 0x00, 0, 0, 0, 0, 0 };
// START STOP UNIT with IMMED set; byte 4 0x11 is power condition 1 shifted into the high nibble
// plus the START bit.
const std::vector<std::uint8_t> kStartActive = { 0x1B, 0x01, 0, 0, 0x11, 0 };
// Power condition 7 with START clear.
const std::vector<std::uint8_t> kStopUnderDeviceControl = { 0x1B, 0x01, 0, 0, 0x70, 0 };
// Power condition 0 with START set; start() ends with this block.
const std::vector<std::uint8_t> kStartPlain = { 0x1B, 0x01, 0, 0, 0x01, 0 };

// One expected set of published values. A -1 in idProduct or idVendor is what the checks expect
// when the property is not published, and the width check is then skipped.
struct PropertyCase {
    const char* name;
    ChainSpec spec;
    std::string serial;
    std::string modelName;
    long long idProduct;
    long long idVendor;
    // Only checked when idProduct is not negative.
    unsigned numberBits; // width of the published idProduct: 32 when the driver made it, 16 when copied
};

// Leaves every identity field at its default except the product revision, which the cases use to
// pick between copying and building the id numbers.
ChainSpec withRevision(const char* revision)
{
    ChainSpec s;
    s.identity.revision = revision;
    return s;
}

// The cases built with this show that INQUIRY ids and name are used only with additionalLength 51
// and the vendor-specific bit set; with 50 or without the bit, the USB ids and fallback name are
// published.
ChainSpec inquiryIdentity(std::uint8_t additionalLength, bool vendorSpecific, std::uint16_t model, std::uint16_t vendor,
    const std::string& name, const char* revision = "0100")
{
    ChainSpec s;
    s.identity.revision = revision;
    s.identity.additionalLength = additionalLength;
    s.identity.vendorSpecific = vendorSpecific;
    s.identity.modelId = model;
    s.identity.vendorId = vendor;
    s.identity.modelName = name;
    return s;
}

// Describes the serial-number VPD page; pageLength and fails let a case report a page length other
// than the serial's size, or make the page request fail.
ChainSpec serialOf(const std::string& bytes, int pageLength = -1, bool fails = false)
{
    ChainSpec s;
    s.serial = bytes;
    s.serialPageLength = pageLength;
    s.serialFails = fails;
    return s;
}

// The interface class and the optional override name decide whether the driver finds the USB
// interface; vendor -1 gives an interface without a vendor id.
ChainSpec interfaceOf(const char* cls, const char* override, int vendor = 0x174C)
{
    ChainSpec s;
    s.interfaceClass = cls;
    s.classNameOverride = override;
    s.usbVendor = vendor;
    return s;
}

// Runs PublishedOnStart once per PropertyCase row.
class DriverProperties : public KextTest, public ::testing::WithParamInterface<PropertyCase> { };

TEST_P(DriverProperties, PublishedOnStart)
{
    const PropertyCase& c = GetParam();
    plug(c.spec);
    ASSERT_NE(start(), nullptr);
    // Fixed version string, independent of the chain.
    EXPECT_EQ(stringProperty("Mirrane_Driver_Version"), "1.0.0d1");
    EXPECT_EQ(driver->getProperty("Mirrane_Product_Revision"), disk->getProperty("Product Revision Level"))
        << "the provider's own object is published";
    EXPECT_EQ(stringProperty("Mirrane_Serial_Number"), c.serial);
    EXPECT_EQ(stringProperty("Mirrane_Model_Name"), c.modelName);
    EXPECT_EQ(numberProperty("idProduct"), c.idProduct);
    EXPECT_EQ(numberProperty("Mirrane_Model_ID"), c.idProduct);
    EXPECT_EQ(numberProperty("idVendor"), c.idVendor);
    EXPECT_EQ(numberProperty("Mirrane_Vendor_ID"), c.idVendor);
    // A missing id has no number object to ask for its width.
    if (c.idProduct >= 0) {
        EXPECT_EQ(kernel::dynamicCast<kernel::Number>(driver->getProperty("idProduct"))->numberOfBits(), c.numberBits);
    }
    // The icon dictionary is the same for every case.
    const auto* icon = kernel::dynamicCast<kernel::Dictionary>(driver->getProperty("IOMediaIcon"));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(kernel::dynamicCast<kernel::String>(icon->getObject("CFBundleIdentifier"))->text(),
        "com.apple.iokit.IOSCSIArchitectureModelFamily");
    EXPECT_EQ(kernel::dynamicCast<kernel::String>(icon->getObject("IOBundleResourceFile"))->text(), "USBHD.icns");
    // After a successful start the driver must be registered and no longer busy.
    EXPECT_EQ(driver->getBusyState(), 0);
    EXPECT_TRUE(driver->isRegistered());
}

const std::string k250(250, 'Q');

// The test name comes from each row's name field. The rows pin these rules: trailing blanks and
// NULs are trimmed from the INQUIRY name ("Mirrane X9  \0\0" becomes "Mirrane X9") but leading
// blanks stay; an all-blank name falls back to "USB Bridge Disk" while the INQUIRY ids are kept;
// revisions "035b", "0350", "035A" and "035\xE9" copy 16-bit interface numbers, while "035a" and
// "035e" go on to 32-bit ones; an override name that is a prefix of the interface class finds the
// ids but not the name.
INSTANTIATE_TEST_SUITE_P(Cases, DriverProperties,
    ::testing::Values(PropertyCase { "UsbIdentity", ChainSpec(), "SN0042", "USB Bridge Disk", 0x55AA, 0x174C, 32 },
        PropertyCase { "InquiryIdentity",
            inquiryIdentity(51, true, 0x1234, 0x5678, std::string("Mirrane X9  \0\0", 14)), "SN0042", "Mirrane X9",
            0x1234, 0x5678, 32 },
        PropertyCase { "InquiryNameKeepsLeadingBlanks", inquiryIdentity(51, true, 0x1234, 0x5678, "  Lead"), "SN0042",
            "  Lead", 0x1234, 0x5678, 32 },
        PropertyCase { "BlankInquiryNameFallsBackButKeepsIds", inquiryIdentity(51, true, 0x1234, 0x5678, "    "),
            "SN0042", "USB Bridge Disk", 0x1234, 0x5678, 32 },
        PropertyCase { "AdditionalLength50", inquiryIdentity(50, true, 0x1234, 0x5678, "Mirrane X9"), "SN0042",
            "USB Bridge Disk", 0x55AA, 0x174C, 32 },
        PropertyCase { "NoVendorSpecificBit", inquiryIdentity(51, false, 0x1234, 0x5678, "Mirrane X9"), "SN0042",
            "USB Bridge Disk", 0x55AA, 0x174C, 32 },
        PropertyCase { "Revision035bCopiesInterfaceNumbers", withRevision("035b"), "SN0042", "USB Bridge Disk", 0x55AA,
            0x174C, 16 },
        PropertyCase { "Revision0350", withRevision("0350"), "SN0042", "USB Bridge Disk", 0x55AA, 0x174C, 16 },
        PropertyCase { "Revision035A", withRevision("035A"), "SN0042", "USB Bridge Disk", 0x55AA, 0x174C, 16 },
        PropertyCase { "Revision035aGoesOn", withRevision("035a"), "SN0042", "USB Bridge Disk", 0x55AA, 0x174C, 32 },
        PropertyCase { "Revision035eGoesOn", withRevision("035e"), "SN0042", "USB Bridge Disk", 0x55AA, 0x174C, 32 },
        PropertyCase {
            "Revision035HighByteStops", withRevision("035\xE9"), "SN0042", "USB Bridge Disk", 0x55AA, 0x174C, 16 },
        PropertyCase { "Revision035bModelWithoutVendor", inquiryIdentity(51, true, 0x1234, 0, "Mirrane X9", "035b"),
            "SN0042", "Mirrane X9", 0x1234, -1, 32 },
        PropertyCase { "SerialOnlyBlanks", serialOf(std::string("    \0\0  ", 8)), "<none>", "USB Bridge Disk", 0x55AA,
            0x174C, 32 },
        PropertyCase {
            "SerialPage252", serialOf(std::string(252, 'Q')), "<none>", "USB Bridge Disk", 0x55AA, 0x174C, 32 },
        PropertyCase { "SerialPage251KeepsFirst250", serialOf(std::string(251, 'Q')), k250, "USB Bridge Disk", 0x55AA,
            0x174C, 32 },
        PropertyCase {
            "SerialPageLongerThanSerial", serialOf("AB12", 8), "AB12", "USB Bridge Disk", 0x55AA, 0x174C, 32 },
        PropertyCase { "SerialPageFails", serialOf("AB12", -1, true), "<none>", "USB Bridge Disk", 0x55AA, 0x174C, 32 },
        PropertyCase { "OverrideFindsIdsButNotName", interfaceOf("IOSomethingElse", "IOUSBInterface"), "SN0042",
            "<none>", 0x55AA, 0x174C, 32 },
        PropertyCase {
            "OverridePrefixCounts", interfaceOf("IOSomethingElse", "IOUSB"), "SN0042", "<none>", 0x55AA, 0x174C, 32 },
        PropertyCase { "OverrideLongerThanNameDoesNot", interfaceOf("IOSomethingElse", "IOUSBInterfaceX"), "SN0042",
            "<none>", -1, -1, 32 },
        PropertyCase { "OtherVariantsInterfaceIsNotOurs", interfaceOf(KEXT_OTHER_USB_INTERFACE_CLASS, nullptr),
            "SN0042", "<none>", -1, -1, 32 },
        PropertyCase { "InterfaceWithoutVendor", interfaceOf(KEXT_USB_INTERFACE_CLASS, nullptr, -1), "SN0042",
            "USB Bridge Disk", 0x55AA, -1, 32 }),
    [](const ::testing::TestParamInfo<PropertyCase>& info) { return std::string(info.param.name); });

// A failing serial page and a missing USB vendor make start log its failure and warning branches,
// yet start still succeeds.
TEST_F(KextTest, StartLogsEachStepAndSpinsTheUnitUp)
{
    // Empty serial, default page length, and the VPD request fails.
    ChainSpec spec = serialOf("", -1, true);
    spec.usbVendor = -1;
    plug(spec);
    ASSERT_NE(start(), nullptr);
    const auto log = kernel::KernelLog::messages();
    // The pid 21930 in the expected log is 0x55AA in decimal, the simulator's product id.
    const std::vector<std::string> expected = {
        "SED_CORE :init:: Overriding init\n\n",
        "SED_CORE :init:: Exit init\n\n",
        "SED_CORE :start:: Overriding start\n\n",
        "SED_CORE :start:: start begin\n",
        "SED_CORE :start:: overriding start\n",
        "SED_CORE :GetVendorAndModelIDInfo:: USBInterface found\n",
        "SED_CORE :GetVendorAndModelIDInfo:: Missing vid or pid (vid: 0 pid: 21930)\n",
        "SED_CORE :start:: InsertProductRevisionIntoRegistry successful\n",
        "SED_CORE :IssueCommand:: SendCommand non-zero status, check condition\n",
        "SED_CORE :InsertSerialNumberIntoRegistry:: IssueVPDPageRequest failed (128)\n",
        "SED_CORE :start:: InsertSerialNumberIntoRegistry failed\n",
        "SED_CORE :start:: InsertModelNameIntoRegistry successful\n",
        "SED_CORE :start:: InsertModelIDIntoRegistry successful\n",
        "SED_CORE :start: start exit 1\n",
    };
    std::vector<std::string> kext;
    for (const auto& m : log) {
        // rfind at position 0 is a starts-with test, so other kernel messages in the log do not
        // disturb the comparison.
        if (m.rfind("SED_", 0) == 0)
            kext.push_back(m);
    }
    EXPECT_EQ(kext, expected);
    const auto sent = blocks(disk->commandLog());
    ASSERT_FALSE(sent.empty());
    // Every earlier command is ignored; only the final block is pinned.
    EXPECT_EQ(sent.back(), kStartPlain) << "the last command of start is START STOP UNIT, power condition 0";
}

TEST_F(KextTest, BaseStartFailureFailsTheStart)
{
    plug(ChainSpec());
    // The fault makes the base class start fail before the driver attaches or sends anything.
    disk->driverStartFault.arm();
    EXPECT_EQ(start(), nullptr);
    EXPECT_TRUE(disk->clients().empty());
    EXPECT_TRUE(disk->commandLog().empty());
}

TEST_F(KextTest, StopLogs)
{
    plugAndStart();
    // terminate runs the driver's stop and detaches it from the disk.
    driver->terminate();
    EXPECT_TRUE(kernel::KernelLog::contains("SED_CORE :stop:: Overriding stop\n\n"));
    EXPECT_TRUE(disk->clients().empty());
    // A stopped driver no longer reaches the disk it left.
    EXPECT_FALSE(driver->IssueTestUnitReady(com_mirrane_IOSED01::NoRetry, nullptr));
    // The request fails at the transport, so nothing reaches the disk's log.
    EXPECT_TRUE(kernel::KernelLog::contains("SED_CORE :IssueCommand:: SendCommand bad serviceResponse 00000001\n"));
    EXPECT_TRUE(disk->commandLog().empty());
}

// NOT READY 04/02 on TEST UNIT READY of a stopped unit, for each option.
struct RetryCase {
    const char* name;
    // Decides whether a stop follows the start-and-retry.
    com_mirrane_IOSED01::StartStopOption option;
    // Arms a CHECK CONDITION on the next START STOP UNIT.
    bool startFails;
    bool result;
    // Expected command blocks in the order sent.
    std::vector<std::vector<std::uint8_t>> sent;
};

class NotReadyRetry : public KextTest, public ::testing::WithParamInterface<RetryCase> { };

TEST_P(NotReadyRetry, StartsResendsAndStops)
{
    const RetryCase& c = GetParam();
    plugAndStart();
    // A stopped unit answers TEST UNIT READY with NOT READY 04/02, which triggers the
    // start-and-retry path.
    disk->setStopped(true);
    if (c.startFails)
        disk->injectFault(0x1B, { sim::ScsiDisk::FaultKind::BadStatus, kernel::kScsiStatusCheckCondition, 0, 1 });
    EXPECT_EQ(driver->IssueTestUnitReady(c.option, nullptr), c.result);
    EXPECT_EQ(blocks(disk->commandLog()), c.sent);
}

// Traced rows: NoRetry sends only the first TUR. When the start succeeds, StopOnRetryFailure sends
// no stop, while StopOnRetrySuccess and StopAlways stop afterwards. When the start fails, the
// second TUR is still sent, and StopOnRetryFailure and StopAlways stop, but StopOnRetrySuccess
// does not.
INSTANTIATE_TEST_SUITE_P(Options, NotReadyRetry,
    ::testing::Values(RetryCase { "NoRetry", com_mirrane_IOSED01::NoRetry, false, false, { kTur } },
        RetryCase { "StopOnRetryFailureSucceeds", com_mirrane_IOSED01::StopOnRetryFailure, false, true,
            { kTur, kStartActive, kTur } },
        RetryCase { "StopOnRetrySuccessSucceeds", com_mirrane_IOSED01::StopOnRetrySuccess, false, true,
            { kTur, kStartActive, kTur, kStopUnderDeviceControl } },
        RetryCase { "StopAlwaysSucceeds", com_mirrane_IOSED01::StopAlways, false, true,
            { kTur, kStartActive, kTur, kStopUnderDeviceControl } },
        RetryCase { "StopOnRetryFailureFails", com_mirrane_IOSED01::StopOnRetryFailure, true, false,
            { kTur, kStartActive, kTur, kStopUnderDeviceControl } },
        RetryCase { "StopOnRetrySuccessFails", com_mirrane_IOSED01::StopOnRetrySuccess, true, false,
            { kTur, kStartActive, kTur } },
        RetryCase { "StopAlwaysFails", com_mirrane_IOSED01::StopAlways, true, false,
            { kTur, kStartActive, kTur, kStopUnderDeviceControl } }),
    [](const ::testing::TestParamInfo<RetryCase>& info) { return std::string(info.param.name); });

// Failures other than the NOT READY sense seen above end the call after one command, even with
// StopAlways.
TEST_F(KextTest, IssueCommandFailuresThatAreNotRetried)
{
    plugAndStart();
    struct Case {
        sim::ScsiDisk::Fault fault;
        const char* logLine;
    };
    // Each fault carries its own log line; the busy status appears as 00000008.
    const Case cases[] = {
        { { sim::ScsiDisk::FaultKind::ShortAutoSense, 0, 12, 1 }, "SendCommand non-zero status, check condition\n" },
        { { sim::ScsiDisk::FaultKind::ResponseNotComplete, 0, 0, 1 }, "SendCommand bad serviceResponse 00000001\n" },
        { { sim::ScsiDisk::FaultKind::BadStatus, kernel::kScsiStatusBusy, 0, 1 },
            "SendCommand non-zero status, not check condition 00000008\n" },
        { { sim::ScsiDisk::FaultKind::BadStatus, kernel::kScsiStatusCheckCondition, 0, 1 },
            "SendCommand non-zero status, check condition\n" },
    };
    for (const Case& c : cases) {
        // Both logs are cleared per case, so the size check and log search see only this case's
        // command.
        disk->clearLog();
        kernel::KernelLog::clear();
        disk->injectFault(0x00, c.fault);
        kernel::ScsiSenseData sense;
        EXPECT_FALSE(driver->IssueTestUnitReady(com_mirrane_IOSED01::StopAlways, &sense)) << c.logLine;
        EXPECT_EQ(disk->commandLog().size(), 1u) << c.logLine << ": no start-and-retry";
        EXPECT_TRUE(kernel::KernelLog::contains(std::string("SED_CORE :IssueCommand:: ") + c.logLine)) << c.logLine;
        EXPECT_FALSE(kernel::KernelLog::contains("starting drive after failure"));
    }
}

// Shows the fixed-format sense of the stopped unit, then starts and stops it through the dedicated
// commands.
TEST_F(KextTest, StartStopCommandsAndSense)
{
    plugAndStart();
    disk->setStopped(true);
    kernel::ScsiSenseData sense;
    EXPECT_FALSE(driver->IssueTestUnitReady(com_mirrane_IOSED01::NoRetry, &sense));
    // Sense key NOT READY sits in the low nibble of byte 2, with the additional sense code and
    // qualifier at bytes 12 and 13.
    EXPECT_EQ(sense.bytes[2] & 0x0F, 0x02);
    EXPECT_EQ(sense.bytes[12], 0x04);
    EXPECT_EQ(sense.bytes[13], 0x02);
    EXPECT_TRUE(driver->IssueStartOptionCommand());
    EXPECT_TRUE(disk->isStarted());
    EXPECT_TRUE(driver->IssueStopUnderDeviceControlCommand(nullptr));
    EXPECT_TRUE(kernel::KernelLog::contains("SED_CORE :IssueStartCommand:: IssueStartCommand with option (3)\n"));
    EXPECT_TRUE(kernel::KernelLog::contains(
        "SED_CORE :IssueStopUnderDeviceControlCommand:: IssueStopUnderDeviceControlCommand\n"));
    // The status flag reads OK after the last command succeeded.
    EXPECT_TRUE(driver->IOCommandOK());
}

// Each armed builder or reset fault makes its call fail before anything is sent, so the disk log
// stays empty through all four calls.
TEST_F(KextTest, BuilderFaultsSendNothing)
{
    plugAndStart();
    driver->taskFaults().startStopBuilder.arm();
    EXPECT_FALSE(driver->IssueStartOptionCommand());
    driver->taskFaults().testUnitReadyBuilder.arm();
    EXPECT_FALSE(driver->IssueTestUnitReady(com_mirrane_IOSED01::NoRetry, nullptr));
    driver->taskFaults().reset.arm();
    EXPECT_FALSE(driver->IssueTestUnitReady(com_mirrane_IOSED01::NoRetry, nullptr));
    unsigned char buffer[64] = {};
    driver->taskFaults().inquiryBuilder.arm();
    EXPECT_FALSE(driver->IssueInquiryRequest(buffer, 36));
    EXPECT_TRUE(disk->commandLog().empty());
}

// The allocation length goes into a single CDB byte: 256 + 9 = 265 sends 265 & 0xFF = 9.
TEST_F(KextTest, InquiryAllocationLengthIsOneByte)
{
    plugAndStart();
    unsigned char buffer[300];
    // The 0xEE fill shows exactly how many bytes the disk wrote.
    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_TRUE(driver->IssueInquiryRequest(buffer, 256 + 9));
    const auto sent = disk->commandLog();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].command.cdb, (std::vector<std::uint8_t> { 0x12, 0, 0, 0, 9, 0 }));
    // Byte 8 is the first byte of the INQUIRY vendor field.
    EXPECT_EQ(buffer[8], 'M');
    EXPECT_EQ(buffer[9], 0xEE) << "only 9 bytes were asked for";
}

TEST_F(KextTest, RegisterReadBackBecomesDescriptorSense)
{
    plugAndStart();
    const std::array<std::uint8_t, 14> regs
        = { 0x09, 0x0C, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00, 0x05, 0x40, 0x50 };
    disk->setRegisters(regs);
    SuperSenseData sense;
    // The 0xFF fill reveals which header bytes the driver writes: bytes 0 to 3 and 7, but not 4 to
    // 6.
    std::memset(sense.bytes, 0xFF, sizeof sense.bytes);
    ASSERT_TRUE(driver->FakeRegsInSenseData(&sense));
    EXPECT_EQ(disk->commandLog().at(0).command.cdb,
        (std::vector<std::uint8_t> { 0xA1, 0x1E, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0 }));
    // Byte 7 is the register count, 14, and the 14 register bytes follow the header unchanged.
    const unsigned char header[8] = { 0xF2, 0xF1, 0x00, 0x1D, 0xFF, 0xFF, 0xFF, 14 };
    EXPECT_EQ(0, std::memcmp(sense.bytes, header, 8));
    EXPECT_EQ(0, std::memcmp(sense.bytes + 8, regs.data(), 14));
    EXPECT_TRUE(kernel::KernelLog::contains(
        "SED_CORE :FakeRegsInSenseData:: FakeRegsInSenseData - got protoReturnResponseInfo, returning result 1\n"));

    // A CHECK CONDITION on the read-back makes the call fail and leaves the sense buffer as it
    // was.
    disk->injectFault(0xA1, { sim::ScsiDisk::FaultKind::BadStatus, kernel::kScsiStatusCheckCondition, 0, 1 });
    std::memset(sense.bytes, 0xFF, sizeof sense.bytes);
    EXPECT_FALSE(driver->FakeRegsInSenseData(&sense));
    EXPECT_EQ(sense.bytes[0], 0xFF) << "header untouched on failure";
    // A data-buffer set-up fault fails the call before sending, so the log holds only the two
    // earlier commands.
    driver->taskFaults().dataBuffer.arm();
    EXPECT_FALSE(driver->FakeRegsInSenseData(&sense));
    EXPECT_EQ(disk->commandLog().size(), 2u) << "a set-up failure sends nothing";
}

TEST_F(KextTest, MediaStateNoticeReachesEveryClient)
{
    plugAndStart();
    // Records every message it receives, and returns unsupported to show the driver ignores client
    // replies.
    struct Listener : kernel::Service {
        std::vector<std::pair<unsigned, std::uintptr_t>> seen;
        kernel::Return message(unsigned type, kernel::Service*, void* argument) override
        {
            seen.emplace_back(type, reinterpret_cast<std::uintptr_t>(argument));
            return kernel::kReturnUnsupported;
        }
    };
    auto* a = new Listener;
    auto* b = new Listener;
    a->attach(driver);
    b->attach(driver);
    // Each call returns 0 and delivers message type 0xE0010001, with argument 1 for online and 0
    // for offline, to every attached client in turn.
    EXPECT_EQ(driver->ReportOnOffLineChange(true), 0);
    EXPECT_EQ(driver->ReportOnOffLineChange(false), 0);
    const std::vector<std::pair<unsigned, std::uintptr_t>> expected = { { 0xE0010001u, 1 }, { 0xE0010001u, 0 } };
    EXPECT_EQ(a->seen, expected);
    EXPECT_EQ(b->seen, expected);
    // Detaching before release drops the driver's links to the listeners, so releasing each
    // listener's creation reference frees it.
    a->detach(driver);
    b->detach(driver);
    a->release();
    b->release();
}

} // namespace
