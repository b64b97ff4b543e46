/*
 * Implements the disk driver's lifecycle and its own command helpers. start publishes the drive's
 * identity, version, revision, serial and model as registry properties, spins the unit up and sets
 * a media icon. Most commands borrow a pooled task through stSCSITaskIdentifier, are built by a
 * lambda or setter, and are sent by IssueCommand. IssueCommand sets the timeout, reads status and
 * sense, and on a not-ready sense may start the unit and resend. modelIdentifier and
 * vendorIdentifier are state shared between the start steps.
 */
#include "com_mirrane_IOSED01.h"

#include <kernel/KernelLog.h>
#include <kernel/MemoryDescriptor.h>
#include <kernel/Values.h>

#include <cstring>

#ifndef BRISANTH_USB_INTERFACE_CLASS
#error "BRISANTH_USB_INTERFACE_CLASS names the USB interface class of the variant being built"
#endif

KERNEL_DEFINE_CLASS(com_mirrane_IOSED01, kernel::ScsiDiskDriver)

namespace {

constexpr const char* kDriverVersion = "1.0.0d1";
// Forty seconds, set on every task sent through IssueCommand and on the register read-back.
constexpr std::uint32_t kCommandTimeoutMs = 40000;

// Walks up the provider chain, starting with `from` itself, and returns the first entry of the
// build's USB interface class, or null at the end of the chain. Unlike the walk in
// GetVendorAndModelIDInfo, it ignores class-name overrides.
kernel::Service* findUSBInterface(kernel::Service* from)
{
    for (kernel::Service* s = from; s != nullptr; s = s->getProvider()) {
        if (s->metaCast(BRISANTH_USB_INTERFACE_CLASS))
            return s;
    }
    return nullptr;
}

// True for an entry whose class-name override, compared over its own length, is the start of
// "IOUSBInterface".
bool overridesAsUSBInterface(kernel::Service* s)
{
    const auto* name = kernel::dynamicCast<kernel::String>(s->getProperty("IOClassNameOverride"));
    if (name == nullptr)
        return false;
    const char* target = "IOUSBInterface";
    return std::strncmp(name->getCStringNoCopy(), target, name->getLength()) == 0;
}

bool isBlank(unsigned char b)
{
    return b == 0x00 || b == 0x20;
}

} // namespace

// Borrows a task from the owner. task stays null when none could be had, and callers check for
// that before building a command.
stSCSITaskIdentifier::stSCSITaskIdentifier(com_mirrane_IOSED01* owner)
    : driver(owner)
    , task(owner->getScsiTask())
{
}

// Returns the task only when one was obtained, so a holder can go out of scope on any early
// return.
stSCSITaskIdentifier::~stSCSITaskIdentifier()
{
    if (task != nullptr)
        driver->releaseScsiTask(task);
}

void logHexLines(const void*, unsigned long long, int, const char*) { }

com_mirrane_IOSED01::~com_mirrane_IOSED01() = default;

bool com_mirrane_IOSED01::init(kernel::Dictionary* properties)
{
    kernelLog("SED_CORE :%s:: Overriding init\n\n", __FUNCTION__);
    const bool result = kernel::ScsiDiskDriver::init(properties);
    kernelLog("SED_CORE :%s:: Exit init\n\n", __FUNCTION__);
    return result;
}

void com_mirrane_IOSED01::registerService(unsigned int options)
{
    kernel::ScsiDiskDriver::registerService(options);
}

// Raises the busy count by one across base start and the startup commands. It is lowered again on
// both the failure path and the success path, so every exit needs its matching -1.
bool com_mirrane_IOSED01::start(kernel::Service* provider)
{
    kernelLog("SED_CORE :%s:: Overriding start\n\n", __FUNCTION__);
    adjustBusy(1);
    kernelLog("SED_CORE :%s:: start begin\n", __FUNCTION__);
    kernelLog("SED_CORE :%s:: overriding start\n", __FUNCTION__);
    if (!kernel::ScsiDiskDriver::start(provider)) {
        adjustBusy(-1);
        return false;
    }
    // Order matters here. GetVendorAndModelIDInfo fills the identifiers from the USB interface.
    // InsertModelNameIntoRegistry may overwrite them from long INQUIRY data.
    // InsertModelIDIntoRegistry then publishes whatever is left.
    InsertDriverVersionNumberIntoRegistry();
    GetVendorAndModelIDInfo(getProvider(), modelIdentifier, vendorIdentifier);

    // Each step's outcome is only logged; a failed one does not stop the start.
    const auto report = [](const char* step, bool ok) {
        kernelLog("SED_CORE :%s:: %s%s", "start", step, ok ? " successful\n" : " failed\n");
    };
    report("InsertProductRevisionIntoRegistry", InsertProductRevisionIntoRegistry());
    report("InsertSerialNumberIntoRegistry", InsertSerialNumberIntoRegistry());
    report("InsertModelNameIntoRegistry", InsertModelNameIntoRegistry());
    report("InsertModelIDIntoRegistry", InsertModelIDIntoRegistry());

    // Spin the unit up; a drive that cannot start still serves as a disk, so the outcome is not used.
    issueBuilt(NoRetry, nullptr, [this](kernel::ScsiTask* task) { return buildStartStopUnit(task, 1, 0, 0, 1, 0); });
    adjustBusy(-1);

    // The icon is set only when all three objects were created. The loop below drops the local
    // references of whichever exist, whether or not the icon was set.
    kernel::Dictionary* icon = kernel::Dictionary::withCapacity(2);
    kernel::String* bundle = kernel::String::withCString("com.apple.iokit.IOSCSIArchitectureModelFamily");
    kernel::String* file = kernel::String::withCString("USBHD.icns");
    if (icon != nullptr && bundle != nullptr && file != nullptr) {
        icon->setObject("CFBundleIdentifier", bundle);
        icon->setObject("IOBundleResourceFile", file);
        setProperty("IOMediaIcon", icon);
    }
    for (kernel::Object* o : { static_cast<kernel::Object*>(icon), static_cast<kernel::Object*>(bundle),
             static_cast<kernel::Object*>(file) }) {
        if (o != nullptr)
            o->release();
    }
    kernelLog("SED_CORE :%s: start exit %d\n", __FUNCTION__, 1);
    return true;
}

void com_mirrane_IOSED01::stop(kernel::Service* provider)
{
    kernelLog("SED_CORE :%s:: Overriding stop\n\n", __FUNCTION__);
    kernel::ScsiDiskDriver::stop(provider);
}

kernel::Return com_mirrane_IOSED01::message(unsigned int type, kernel::Service* provider, void* argument)
{
    return kernel::ScsiDiskDriver::message(type, provider, argument);
}

// Sends an already built task and returns true on GOOD status. The one case that leads further is
// a CHECK CONDITION whose sense reads NOT READY with an initializing command required (key 2, code
// 4, qualifier 2). Then, unless the option is NoRetry, the unit is started, the same task is sent
// once more, and the option decides whether a stop under device control follows. Any other failure
// returns false at once.
bool com_mirrane_IOSED01::IssueCommand(kernel::ScsiTask* task, StartStopOption option, kernel::ScsiSenseData* sense)
{
    // With a null sense the local buffer receives the auto sense, so the not-ready test still
    // works.
    kernel::ScsiSenseData own;
    if (sense == nullptr)
        sense = &own;
    std::memset(sense->bytes, 0, sizeof sense->bytes);
    task->setTimeout(kCommandTimeoutMs);
    const kernel::ScsiServiceResponse response = sendCommand(task);
    if (response != kernel::kScsiResponseTaskComplete) {
        kernelLog("SED_CORE :%s:: SendCommand bad serviceResponse %08x\n", __FUNCTION__, response);
        return false;
    }
    const std::uint8_t status = task->taskStatus();
    if (status == kernel::kScsiStatusGood)
        return true;
    if (status != kernel::kScsiStatusCheckCondition) {
        kernelLog("SED_CORE :%s:: SendCommand non-zero status, not check condition %08x\n", __FUNCTION__, status);
        return false;
    }
    kernelLog("SED_CORE :%s:: SendCommand non-zero status, check condition\n", __FUNCTION__);
    const bool fetched = task->getAutoSenseData(sense, sizeof sense->bytes);
    const bool notReadyInitRequired = task->autoSenseRealizedCount() >= 13 && fetched
        && (sense->bytes[2] & 0x0F) == 0x02 && sense->bytes[12] == 0x04 && sense->bytes[13] == 0x02;
    if (!notReadyInitRequired)
        return false;
    kernelLog("SED_CORE :%s:: starting drive after failure of primary command\n", __FUNCTION__);
    if (option == NoRetry)
        return false;

    // The start runs with NoRetry on its own borrowed task, so it cannot lead to a further start.
    // Its result is not checked; the resend of the original task decides the outcome.
    IssueStartCommand(NoRetry, nullptr);
    const kernel::ScsiServiceResponse retry = sendCommand(task);
    bool retried = false;
    if (retry != kernel::kScsiResponseTaskComplete)
        kernelLog("SED_CORE :%s:: SendCommand startCommand bad serviceResponse %08x\n", __FUNCTION__, retry);
    else if (task->taskStatus() != kernel::kScsiStatusGood)
        kernelLog("SED_CORE :%s:: SendCommand(2) non-zero status %08x\n", __FUNCTION__, task->taskStatus());
    else
        retried = true;

    // With StopOnRetryFailure, a failed resend stops the unit and a good one does not. StopAlways
    // stops in both cases. NoRetry has already returned above.
    if ((option == StopOnRetryFailure && !retried) || (option == StopOnRetrySuccess && retried) || option == StopAlways)
        IssueStopUnderDeviceControlCommand(nullptr);
    return retried;
}

template <class Build>
bool com_mirrane_IOSED01::issueBuilt(StartStopOption option, kernel::ScsiSenseData* sense, Build build)
{
    // The task is reset before the builder writes its command. A missing task, a failed reset or a
    // failed build returns false with nothing sent. The holder gives the task back on every
    // return.
    stSCSITaskIdentifier holder(this);
    if (holder.task == nullptr || !holder.task->resetForNewTask() || !build(holder.task))
        return false;
    return IssueCommand(holder.task, option, sense);
}

bool com_mirrane_IOSED01::issueInquiry(unsigned char evpd, unsigned char page, void* buffer, unsigned long long length)
{
    // Wraps the caller's buffer for an inbound transfer, prepares it for the command, completes it
    // afterwards and releases it on every path.
    kernel::MemoryDescriptor* md = kernel::MemoryDescriptor::withAddress(buffer, length, kernel::MemoryDirection::In);
    if (md == nullptr)
        return false;
    bool ok = false;
    if (md->prepare() == kernel::kReturnSuccess) {
        ok = issueBuilt(NoRetry, nullptr, [&](kernel::ScsiTask* task) {
            // Only the low byte of length goes into the allocation field: 36 gives 36 and 56 gives
            // 56, while 256 would give 0.
            return buildInquiry(task, md, 0, evpd, page, static_cast<std::uint8_t>(length & 0xFF), 0);
        });
        md->complete();
    }
    md->release();
    return ok;
}

bool com_mirrane_IOSED01::IssueInquiryRequest(void* buffer, unsigned long long length)
{
    return issueInquiry(0, 0, buffer, length);
}

bool com_mirrane_IOSED01::IssueVPDPageRequest(unsigned char page, void* buffer, unsigned long long length)
{
    return issueInquiry(1, page, buffer, length);
}

bool com_mirrane_IOSED01::IssueStartCommand(StartStopOption option, kernel::ScsiSenseData* sense)
{
    kernelLog("SED_CORE :%s:: IssueStartCommand with option (%d)\n", __FUNCTION__, static_cast<int>(option));
    return issueBuilt(option, sense, [this](kernel::ScsiTask* task) { return SetStartCommand(task); });
}

bool com_mirrane_IOSED01::IssueStopUnderDeviceControlCommand(kernel::ScsiSenseData* sense)
{
    kernelLog("SED_CORE :%s:: IssueStopUnderDeviceControlCommand\n", __FUNCTION__);
    return issueBuilt(
        NoRetry, sense, [this](kernel::ScsiTask* task) { return SetStopUnderDeviceControlCommand(task); });
}

bool com_mirrane_IOSED01::IssueStartOptionCommand()
{
    return IssueStartCommand(NoRetry, nullptr);
}

bool com_mirrane_IOSED01::SetStartCommand(kernel::ScsiTask* task)
{
    return buildStartStopUnit(task, 1, 1, 0, 1, 0);
}

bool com_mirrane_IOSED01::SetStopUnderDeviceControlCommand(kernel::ScsiTask* task)
{
    return buildStartStopUnit(task, 1, 7, 0, 0, 0);
}

bool com_mirrane_IOSED01::IssueTestUnitReady(StartStopOption option, kernel::ScsiSenseData* sense)
{
    return issueBuilt(option, sense, [this](kernel::ScsiTask* task) { return buildTestUnitReady(task, 0); });
}

// Reads 14 bytes from the drive with a fixed 12-byte command block into sense bytes 8 to 21, then
// writes a descriptor-format header over bytes 0 to 7. It returns false, with nothing sent, on a
// null buffer, no task or any setup failure. The command goes straight to sendCommand, without
// IssueCommand's not-ready handling.
bool com_mirrane_IOSED01::FakeRegsInSenseData(SuperSenseData* sense)
{
    kernelLog("SED_CORE :%s:: FakeRegsInSenseData - begin\n", __FUNCTION__);
    static const unsigned char kReadRegisters[12] = { 0xA1, 0x1E, 0x08 };
    constexpr unsigned kDescriptorOffset = 8;
    constexpr unsigned kDescriptorLength = 14;

    stSCSITaskIdentifier holder(this);
    kernel::ScsiTask* task = holder.task;
    kernel::MemoryDescriptor* md = nullptr;
    bool ready = sense != nullptr && task != nullptr && task->resetForNewTask()
        && task->setCommandBlock(kReadRegisters, sizeof kReadRegisters);
    if (ready) {
        md = kernel::MemoryDescriptor::withAddress(
            sense->bytes + kDescriptorOffset, kDescriptorLength, kernel::MemoryDirection::In);
        // A descriptor that failed to prepare is released and nulled here. The cleanup below
        // therefore completes only descriptors that were prepared.
        ready = md != nullptr && md->prepare() == kernel::kReturnSuccess;
        if (!ready && md != nullptr) {
            md->release();
            md = nullptr;
        }
    }
    ready = ready && task->setDataBuffer(md) && task->setDirection(kernel::ScsiDirection::FromTargetToInitiator)
        && task->setRequestedTransferCount(kDescriptorLength) && task->setTimeout(kCommandTimeoutMs);
    bool result = false;
    if (ready) {
        kernelLog("SED_CORE :%s:: FakeRegsInSenseData - doing protoReturnResponseInfo\n", __FUNCTION__);
        const bool good
            = sendCommand(task) == kernel::kScsiResponseTaskComplete && task->taskStatus() == kernel::kScsiStatusGood;
        // The data buffer is detached before the descriptor is completed, on both the sent and the
        // unsent path. The task is thus left without the descriptor before it is released.
        task->setDataBuffer(nullptr);
        md->complete();
        if (good) {
            kernelLog(
                "SED_CORE :%s:: FakeRegsInSenseData - got protoReturnResponseInfo, setting sense\n", __FUNCTION__);
            unsigned char* b = sense->bytes;
            // Byte 0 keeps its top bit and takes response code 0x72. Byte 1 keeps its high nibble
            // and takes 1 in the low one. Bytes 4 to 6 keep whatever they held.
            b[0] = static_cast<unsigned char>((b[0] & 0x80) | 0x72);
            b[1] = static_cast<unsigned char>((b[1] & 0xF0) | 0x01);
            b[2] = 0x00;
            b[3] = 0x1D;
            // The additional length is exactly the 14 descriptor bytes read above, so header plus
            // descriptor fill bytes 0 to 21 of the 32.
            b[7] = kDescriptorLength;
            result = true;
        }
        kernelLog("SED_CORE :%s:: FakeRegsInSenseData - got protoReturnResponseInfo, returning result %d\n",
            __FUNCTION__, result ? 1 : 0);
    } else if (md != nullptr) {
        task->setDataBuffer(nullptr);
        md->complete();
    }
    if (md != nullptr)
        md->release();
    return result;
}

bool com_mirrane_IOSED01::IOCommandOK()
{
    return true;
}

// Clients get the new state as the message argument, packed into the pointer value: 1 for online,
// 0 for offline.
kernel::Return com_mirrane_IOSED01::ReportOnOffLineChange(bool online)
{
    messageClients(
        kernel::kMessageMediaStateHasChanged, reinterpret_cast<void*>(static_cast<std::uintptr_t>(online ? 1 : 0)), 0);
    return kernel::kReturnSuccess;
}

bool com_mirrane_IOSED01::InsertDriverVersionNumberIntoRegistry()
{
    return setProperty("Mirrane_Driver_Version", kDriverVersion);
}

bool com_mirrane_IOSED01::InsertProductRevisionIntoRegistry()
{
    kernel::Service* provider = getProvider();
    kernel::Object* revision = provider != nullptr ? provider->getProperty("Product Revision Level") : nullptr;
    return revision != nullptr && setProperty("Mirrane_Product_Revision", revision);
}

// Reads VPD page 0x80 in two steps: a 4-byte request for the header, whose bytes 2 and 3 give the
// page length big-endian, then a request for header plus page. For example, a length of 0x0014
// asks for 24 bytes. The serial is then bytes 4 to 23 with NULs and spaces trimmed from both ends.
// An all-blank serial publishes nothing and returns false.
bool com_mirrane_IOSED01::InsertSerialNumberIntoRegistry()
{
    unsigned char page[256] = {};
    bool ok = IssueVPDPageRequest(0x80, page, 4);
    if (ok) {
        const unsigned pageLength = (page[2] << 8) | page[3];
        // The allocation length is one byte: a page of 252 bytes or more asks for nothing.
        ok = IssueVPDPageRequest(0x80, page, (pageLength < 252 ? pageLength : 252) + 4);
    }
    if (!ok) {
        kernelLog("SED_CORE :%s:: IssueVPDPageRequest failed (%d)\n", __FUNCTION__, 128);
        return false;
    }
    // The length is read again from the second reply. At most 250 serial bytes are used, so end
    // stays within the 256-byte buffer.
    const unsigned pageLength = (page[2] << 8) | page[3];
    std::size_t end = 4 + (pageLength < 250 ? pageLength : 250);
    std::size_t begin = 4;
    while (end > begin && isBlank(page[end - 1]))
        --end;
    while (begin < end && isBlank(page[begin]))
        ++begin;
    if (begin == end)
        return false;
    kernel::String* serial = kernel::String::withBytes(page + begin, end - begin);
    const bool set = serial != nullptr && setProperty("Mirrane_Serial_Number", serial);
    if (serial != nullptr)
        serial->release();
    return set;
}

// The 56-byte read happens only when the 36-byte read shows an additional length of at least 51 in
// byte 4 (56 bytes in all) and bit 5 of byte 6 is set. Bytes 36-37 and 38-39 then become the model
// and vendor identifiers, big-endian: 0x12 and 0x34 give 0x1234. Bytes 40 to 55, with trailing
// blanks trimmed, become the name.
bool com_mirrane_IOSED01::InsertModelNameIntoRegistry()
{
    unsigned char inquiry[56] = {};
    if (!IssueInquiryRequest(inquiry, 36)) {
        kernelLog("SED_CORE :%s:: IssueInquiryRequest 1 failed\n", __FUNCTION__);
    } else if (inquiry[4] >= 51 && (inquiry[6] & 0x20) != 0 && IssueInquiryRequest(inquiry, 56)) {
        modelIdentifier = (inquiry[36] << 8) | inquiry[37];
        vendorIdentifier = (inquiry[38] << 8) | inquiry[39];
        std::size_t end = 56;
        while (end > 40 && isBlank(inquiry[end - 1]))
            --end;
        if (end > 40) {
            kernel::String* name = kernel::String::withBytes(inquiry + 40, end - 40);
            const bool set = name != nullptr && setProperty("Mirrane_Model_Name", name);
            if (name != nullptr)
                name->release();
            return set;
        }
    }
    // Falls back to the nearest USB interface's product name when any INQUIRY step fails or the
    // name is blank. The identifiers keep whatever the long INQUIRY set, even on this path.
    kernel::Service* usb = findUSBInterface(getProvider());
    auto* productName
        = usb != nullptr ? kernel::dynamicCast<kernel::String>(usb->getProperty("USB Product Name")) : nullptr;
    return productName != nullptr && setProperty("Mirrane_Model_Name", productName);
}

// With a model identifier from either source, idProduct is overwritten with it as a 32-bit number,
// and idVendor too when the vendor is nonzero. Both are mirrored into the Mirrane properties, and
// the result is that of the last Mirrane property set. Without one, the numbers are copied
// straight from the USB interface.
bool com_mirrane_IOSED01::InsertModelIDIntoRegistry()
{
    if (modelIdentifier != 0) {
        removeProperty("idProduct");
        setProperty("idProduct", modelIdentifier, 32);
        bool result = setProperty("Mirrane_Model_ID", modelIdentifier, 32);
        if (vendorIdentifier != 0) {
            removeProperty("idVendor");
            setProperty("idVendor", vendorIdentifier, 32);
            result = setProperty("Mirrane_Vendor_ID", vendorIdentifier, 32);
        }
        return result;
    }
    kernel::Service* usb = findUSBInterface(getProvider());
    if (usb == nullptr)
        return false;
    bool result = false;
    if (auto* product = kernel::dynamicCast<kernel::Number>(usb->getProperty("idProduct"))) {
        removeProperty("idProduct");
        setProperty("idProduct", product);
        result = setProperty("Mirrane_Model_ID", product);
    }
    if (auto* vendor = kernel::dynamicCast<kernel::Number>(usb->getProperty("idVendor"))) {
        removeProperty("idVendor");
        setProperty("idVendor", vendor);
        result = setProperty("Mirrane_Vendor_ID", vendor);
    }
    return result;
}

// Both outputs start at zero and stay zero when start is null, the revision is excluded or no USB
// interface is found.
void com_mirrane_IOSED01::GetVendorAndModelIDInfo(kernel::Service* start, std::uint32_t& model, std::uint32_t& vendor)
{
    model = 0;
    vendor = 0;
    if (start == nullptr)
        return;
    // Bridges with these firmware revisions report identities through INQUIRY only.
    if (const auto* revision = kernel::dynamicCast<kernel::String>(start->getProperty("Product Revision Level"))) {
        const char* r = revision->getCStringNoCopy();
        // Excluded revisions start "035" with a fourth character at most 'd' but not 'a': "035c"
        // returns here, while "035a" and "035e" go on. The signed cast makes a fourth byte of 0x80
        // or more count as excluded too.
        if (revision->getLength() >= 4 && r[0] == '0' && r[1] == '3' && r[2] == '5'
            && static_cast<signed char>(r[3]) <= 0x64 && r[3] != 'a')
            return;
    }
    kernel::Service* usb = nullptr;
    for (kernel::Service* s = start; s != nullptr; s = s->getProvider()) {
        if (s->metaCast(BRISANTH_USB_INTERFACE_CLASS) || overridesAsUSBInterface(s)) {
            usb = s;
            break;
        }
    }
    if (usb == nullptr) {
        kernelLog("SED_CORE :%s:: No USBInterface found\n", __FUNCTION__);
        return;
    }
    kernelLog("SED_CORE :%s:: USBInterface found\n", __FUNCTION__);
    // Only the low 16 bits of each number are kept; a missing or non-numeric property leaves its
    // output at zero.
    if (const auto* v = kernel::dynamicCast<kernel::Number>(usb->getProperty("idVendor")))
        vendor = v->unsigned16BitValue();
    if (const auto* p = kernel::dynamicCast<kernel::Number>(usb->getProperty("idProduct")))
        model = p->unsigned16BitValue();
    if (vendor != 0)
        kernelLog("SED_CORE :%s:: Found device with vid: %d pid: %d\n", __FUNCTION__, vendor, model);
    else
        kernelLog("SED_CORE :%s:: Missing vid or pid (vid: %d pid: %d)\n", __FUNCTION__, vendor, model);
}
