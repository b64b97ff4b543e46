#include "KernelDrives.h"

#include "BrisanthModule.h"

#include <kernel/Values.h>
#include <registry/KernelConnection.h>
#include <registry/Registry.h>

namespace sim {

namespace reg = platform::registry;
using platform::Value;
using platform::ValueRef;

namespace {

// A kernel property as a registry value; null for a kind the registry has no form for.
Value* toValue(const kernel::Object* object)
{
    // A string that fails UTF-8 conversion falls back to code points, so a serial is never dropped
    // here.
    if (const auto* s = kernel::dynamicCast<kernel::String>(object)) {
        if (Value* v = Value::stringFromUtf8(s->text()))
            return v;
        // Not UTF-8 (a serial number is whatever bytes the drive sends): one character a byte.
        std::u32string latin1;
        for (unsigned char c : s->text())
            latin1.push_back(c);
        return Value::stringFromCodePoints(latin1);
    }
    if (const auto* n = kernel::dynamicCast<kernel::Number>(object)) {
        // The registry type is chosen from the kernel number's width: 8 or fewer bits gives SInt8,
        // 9 to 16 gives SInt16, 17 to 32 gives SInt32, and wider gives SInt64. The value itself is
        // always the unsigned 64-bit reading.
        const unsigned bits = n->numberOfBits();
        const platform::NumberType type = bits <= 8 ? platform::NumberType::SInt8
            : bits <= 16                            ? platform::NumberType::SInt16
            : bits <= 32                            ? platform::NumberType::SInt32
                                                    : platform::NumberType::SInt64;
        return Value::number(type, static_cast<std::int64_t>(n->unsigned64BitValue()));
    }
    if (const auto* b = kernel::dynamicCast<kernel::Boolean>(object))
        return Value::boolean(b->getValue());
    if (const auto* d = kernel::dynamicCast<kernel::Data>(object))
        return Value::data(d->bytes());
    if (const auto* dict = kernel::dynamicCast<kernel::Dictionary>(object)) {
        Value* out = Value::dictionary();
        // Entries whose value has no registry form come back null and are skipped, so a dictionary
        // can come out with fewer keys than it went in with.
        for (const auto& e : dict->entries()) {
            ValueRef v(toValue(e.second));
            if (v)
                out->set(e.first, v.get());
        }
        return out;
    }
    return nullptr;
}

void mirror(reg::ObjectHandle entry, const std::string& key, const kernel::Object* value)
{
    // A null value means the driver removed the property, so the key is removed from the entry as
    // well.
    if (value == nullptr) {
        reg::removeProperty(entry, key);
        return;
    }
    ValueRef v(toValue(value));
    if (v)
        reg::setProperty(entry, key, v.get());
}

// The returned service is adopted by the Ref, so the Stack that holds it keeps it alive.
kernel::Ref<kernel::Service> standIn(std::vector<std::string> classNames)
{
    return kernel::Ref<kernel::Service>::adopt(kernel::StandInService::withClassNames(std::move(classNames)));
}

} // namespace

KernelDrives::KernelDrives(Machine& machine, UsbFamily family)
    : m_machine(machine)
    , m_family(family)
{
    // Loads the module before any drive is plugged, so the personality and driver class exist when
    // start() runs.
    kernel::loadModule(brisanthModule());
    m_machine.setDriverStarter([this](reg::ObjectHandle nub, const DriveSpec& spec) { return start(nub, spec); });
}

KernelDrives::~KernelDrives()
{
    // The starter is cleared first so the machine cannot add a stack while the others are being
    // taken down.
    m_machine.setDriverStarter(nullptr);
    std::vector<Stack> stacks;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // The stacks are swapped out under the lock and taken down outside it, so driver
        // termination never runs with m_mutex held.
        stacks.swap(m_stacks);
    }
    for (Stack& s : stacks)
        takeDown(s);
}

void KernelDrives::takeDown(Stack& s)
{
    // The entry stops serving and loses the observer before terminate, so a property change during
    // teardown can no longer write to the entry.
    if (s.driver) {
        reg::stopServingFromKernel(s.entry);
        s.driver->setPropertyObserver(nullptr);
        s.driver->terminate();
    }
    // Detaches in the reverse of the attach order in start(): disk from bridge, then bridge from
    // device.
    s.disk->detach(s.bridge.get());
    s.bridge->detach(s.device.get());
}

reg::ObjectHandle KernelDrives::start(reg::ObjectHandle nub, const DriveSpec& spec)
{
    Stack stack;
    stack.nub = nub;
    if (spec.bus == DriveSpec::Bus::USB) {
        const bool host = m_family == UsbFamily::Host;
        stack.device = standIn({ host ? "IOUSBHostDevice" : "IOUSBDevice" });
        stack.bridge = standIn({ host ? "IOUSBHostInterface" : "IOUSBInterface" });
        // The host-family interface names itself with the legacy class through the override, as
        // the header describes.
        if (host)
            stack.bridge->setProperty("IOClassNameOverride", "IOUSBInterface");
        for (kernel::Service* s : { stack.device.get(), stack.bridge.get() }) {
            s->setProperty("idVendor", spec.vendorId, 16);
            s->setProperty("idProduct", spec.productId, 16);
            s->setProperty("USB Product Name", spec.productName.c_str());
        }
        stack.device->setProperty("USB Serial Number", spec.serial.c_str());
    } else {
        stack.device = standIn({ "IOFireWireDevice" });
        stack.bridge = standIn({ "IOFireWireUnit" });
    }
    stack.bridge->attach(stack.device.get());

    ScsiDisk::Identity identity;
    identity.vendor = spec.vendorName;
    identity.product = spec.productName;
    identity.revision = spec.revision;
    stack.disk = kernel::Ref<ScsiDisk>::adopt(ScsiDisk::withIdentity(identity));
    stack.disk->setSerial(spec.driverSerial.value_or(spec.serial));
    stack.disk->attach(stack.bridge.get());

    // Entry stays 0 when the spec has no driverClass. The stack is still recorded, so disk() works
    // for such a drive.
    reg::ObjectHandle entry = 0;
    if (!spec.driverClass.empty()) {
        // An unknown class is defined as a subclass of IOSCSIPeripheralDeviceType00 so that the
        // entry can be created with it.
        if (!reg::classExists(spec.driverClass))
            reg::defineClass(spec.driverClass, "IOSCSIPeripheralDeviceType00");
        kernel::Ref<kernel::Dictionary> personality = kernel::Ref<kernel::Dictionary>::adopt(brisanthPersonality());
        const auto* matchedClass = kernel::dynamicCast<kernel::String>(personality->getObject("IOClass"));
        // The module's personality is passed only when its IOClass is the class being started. Any
        // other class starts with no personality.
        const bool ours = matchedClass != nullptr && matchedClass->text() == spec.driverClass;
        stack.driver = kernel::Ref<kernel::Service>::adopt(kernel::Service::startDriver(
            spec.driverClass.c_str(), stack.disk.get(), ours ? personality.get() : nullptr));
        entry = reg::createEntry(spec.driverClass, spec.driverClass);
        reg::attach(entry, nub);
        if (stack.driver) {
            kernel::Ref<kernel::Dictionary> properties
                = kernel::Ref<kernel::Dictionary>::adopt(stack.driver->copyProperties());
            // Copies the driver's current properties first and only then installs the observer, so
            // the later changes build on a complete entry.
            for (const auto& e : properties->entries())
                mirror(entry, e.first, e.second);
            stack.driver->setPropertyObserver(
                [entry](const std::string& key, kernel::Object* value) { mirror(entry, key, value); });
            reg::serveFromKernel(entry, stack.driver.get());
        } else {
            // Not a class of the kernel side: an entry of that class, as a plain drive has.
            ValueRef cls(Value::stringFromUtf8(spec.driverClass));
            reg::setProperty(entry, "IOClass", cls.get());
            ValueRef serial(Value::stringFromUtf8(spec.driverSerial.value_or(spec.serial)));
            if (serial)
                reg::setProperty(entry, "Mirrane_Serial_Number", serial.get());
        }
    }
    stack.entry = entry;
    // Only the push is locked. The stack is complete before other threads can see it.
    std::lock_guard<std::mutex> guard(m_mutex);
    m_stacks.push_back(std::move(stack));
    return entry;
}

const KernelDrives::Stack* KernelDrives::find(const PlainDrive& drive) const
{
    // Callers must hold m_mutex. Lookup is by nub handle, and the first match wins.
    for (const Stack& s : m_stacks) {
        if (s.nub == drive.nub())
            return &s;
    }
    return nullptr;
}

ScsiDisk* KernelDrives::disk(const PlainDrive& drive) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const Stack* s = find(drive);
    return s != nullptr ? s->disk.get() : nullptr;
}

kernel::Service* KernelDrives::driver(const PlainDrive& drive) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const Stack* s = find(drive);
    return s != nullptr ? s->driver.get() : nullptr;
}

} // namespace sim
