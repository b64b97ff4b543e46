/*
 * Sets up the USB device, USB interface and SCSI disk chain described by a ChainSpec, starts
 * com_mirrane_IOSED01 on the disk and tears everything down again, while KeyedClient drives one
 * user client through open, handshake, and send and receive records carrying digests. SetUp loads
 * the module and takes the descriptor counters; TearDown checks outstanding SCSI tasks, unplugs,
 * then compares the counters and both classes' instance counts, so a test must close every client
 * it opens. Tests call plug, start or plugAndStart themselves after SetUp.
 */
#pragma once

// A simulated drive's provider chain with the kernel extension's driver started on its SCSI disk,
// and checks that every test leaves the kernel side balanced.

#include "BrisanthModule.h"
#include "com_mirrane_IOSED01.h"
#include "com_mirrane_IOSEDUserClient01.h"

#include <DeviceHashing.h>
#include <kernel/KernelLog.h>
#include <kernel/MemoryDescriptor.h>
#include <kernel/Task.h>
#include <kernel/Values.h>
#include <scsi/ScsiDisk.h>
#include <UserClientRecords.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// Options for plug; the defaults give an interface of the expected class with vendor, product and
// product name set.
struct ChainSpec {
    sim::ScsiDisk::Identity identity;
    std::string serial = std::string("  SN0042\0\0", 10); // blanks before, NUL padding after
    int serialPageLength = -1;
    bool serialFails = false;
    // false gives the interface no class names at all.
    bool withInterface = true;
    const char* interfaceClass = KEXT_USB_INTERFACE_CLASS;
    const char* classNameOverride = nullptr; // "IOClassNameOverride" on the interface
    int usbVendor = 0x174C; // -1: no such property
    // Like usbVendor, a negative value leaves the property out.
    int usbProduct = 0x55AA;
    // nullptr leaves the property out.
    const char* usbProductName = "USB Bridge Disk";
};

class KextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Loaded first so the driver classes exist before anything is built; the baseline is taken
        // before the test creates any descriptor.
        kernel::loadModule(brisanthModule());
        kernel::KernelLog::clear();
        m_baseline = kernel::MemoryDescriptor::counters();
        m_task = kernel::Task::withName("test");
    }

    void TearDown() override
    {
        // Checked before unplug, which releases the driver and clears the pointer.
        if (driver != nullptr) {
            EXPECT_EQ(driver->outstandingTasks(), 0) << "a path did not give its SCSI task back";
        }
        // Runs first so the driver is terminated and the chain released before the counters are
        // compared.
        unplug();
        m_task->release();
        const auto c = kernel::MemoryDescriptor::counters();
        EXPECT_EQ(c.live, m_baseline.live) << "memory descriptor leaked";
        EXPECT_EQ(c.prepared, m_baseline.prepared) << "prepare without complete";
        EXPECT_EQ(c.mappings, m_baseline.mappings) << "mapping leaked";
        EXPECT_EQ(c.unbalanced, m_baseline.unbalanced) << "descriptor freed while prepared";
        // Every driver and user client created during the test must have been freed.
        EXPECT_EQ(com_mirrane_IOSED01::gMetaClass.instanceCount(), 0);
        EXPECT_EQ(com_mirrane_IOSEDUserClient01::gMetaClass.instanceCount(), 0);
    }

    // Builds the chain USB device -> interface -> SCSI disk; does not start the driver.
    void plug(const ChainSpec& spec)
    {
        // The device answers metaCast for both class names.
        usbDevice = kernel::StandInService::withClassNames({ "IOUSBHostDevice", "IOUSBDevice" });
        usbInterface = kernel::StandInService::withClassNames(
            spec.withInterface ? std::vector<std::string> { spec.interfaceClass } : std::vector<std::string> {});
        if (spec.classNameOverride != nullptr)
            usbInterface->setProperty("IOClassNameOverride", spec.classNameOverride);
        if (spec.usbVendor >= 0)
            usbInterface->setProperty("idVendor", static_cast<unsigned>(spec.usbVendor), 16);
        if (spec.usbProduct >= 0)
            usbInterface->setProperty("idProduct", static_cast<unsigned>(spec.usbProduct), 16);
        if (spec.usbProductName != nullptr)
            usbInterface->setProperty("USB Product Name", spec.usbProductName);
        // Each link is made child to parent, giving device, then interface, then disk.
        usbInterface->attach(usbDevice);
        disk = sim::ScsiDisk::withIdentity(spec.identity);
        disk->setSerial(spec.serial, spec.serialPageLength);
        disk->setSerialPageFails(spec.serialFails);
        disk->attach(usbInterface);
    }

    com_mirrane_IOSED01* start()
    {
        kernel::Dictionary* personality = brisanthPersonality();
        // Starts the class on the disk with the module's personality; the personality reference is
        // dropped right after.
        kernel::Service* s = kernel::Service::startDriver("com_mirrane_IOSED01", disk, personality);
        personality->release();
        // driver is nullptr when the start fails or gives an object of another class.
        driver = kernel::dynamicCast<com_mirrane_IOSED01>(s);
        return driver;
    }

    com_mirrane_IOSED01* plugAndStart(const ChainSpec& spec = ChainSpec())
    {
        plug(spec);
        start();
        // After a successful start both logs are cleared so a test sees only what it triggers;
        // after a failed start the disk log keeps what start sent.
        if (driver != nullptr)
            disk->clearLog();
        kernel::KernelLog::clear();
        return driver;
    }

    void unplug()
    {
        // Undone in reverse order: the driver terminated and released first, then each link
        // detached before its object is released; each pointer is nulled, so a second call, as
        // TearDown makes, does nothing.
        if (driver != nullptr) {
            driver->terminate();
            driver->release();
            driver = nullptr;
        }
        if (disk != nullptr) {
            disk->detach(usbInterface);
            disk->release();
            disk = nullptr;
        }
        if (usbInterface != nullptr) {
            usbInterface->detach(usbDevice);
            usbInterface->release();
            usbDevice->release();
            usbInterface = usbDevice = nullptr;
        }
    }

    // A user client of the driver, as a connection of type 0 creates it.
    com_mirrane_IOSEDUserClient01* newClient(kernel::Task* task = nullptr)
    {
        kernel::UserClient* client = nullptr;
        // Uses the fixture's task unless one is given; the result is nullptr if the client is not
        // the driver's user-client class, and the caller ends it with closeClient.
        EXPECT_EQ(driver->newUserClient(task != nullptr ? task : m_task, nullptr, 0, nullptr, &client),
            kernel::kReturnSuccess);
        return kernel::dynamicCast<com_mirrane_IOSEDUserClient01>(client);
    }

    // Ends a client the way closing its connection does.
    static void closeClient(com_mirrane_IOSEDUserClient01* client)
    {
        // clientClose first, then the reference the creator held is released.
        client->clientClose();
        client->release();
    }

    std::string stringProperty(const char* key) const
    {
        const auto* s = kernel::dynamicCast<kernel::String>(driver->getProperty(key));
        return s != nullptr ? s->text() : std::string("<none>");
    }
    long long numberProperty(const char* key) const
    {
        const auto* n = kernel::dynamicCast<kernel::Number>(driver->getProperty(key));
        // -1 when the property is missing or is not a number.
        return n != nullptr ? static_cast<long long>(n->unsigned64BitValue()) : -1;
    }

    kernel::Task* task() const { return m_task; }

    kernel::StandInService* usbDevice = nullptr;
    kernel::StandInService* usbInterface = nullptr;
    sim::ScsiDisk* disk = nullptr;
    com_mirrane_IOSED01* driver = nullptr;

private:
    kernel::Task* m_task = nullptr;
    kernel::MemoryDescriptor::Counters m_baseline {};
};

// Opens a client, makes the handshake and keeps the session key as the application derives it.
struct KeyedClient {
    com_mirrane_IOSEDUserClient01* client = nullptr;
    // Session key that handshake fills; every request and reply digest is keyed with it.
    unsigned char key[8] = {};

    // Must run before request: opens the client, sends the handshake magic, and derives the key
    // from the returned value with kUserClientKeyDerivation. A failed ASSERT returns only from
    // this function.
    void handshake()
    {
        ASSERT_EQ(client->open(), kernel::kReturnSuccess);
        InitInputStruct in { kUserClientHandshakeMagic };
        InitOutputStruct out {};
        std::uint32_t outSize = sizeof out;
        ASSERT_EQ(client->sHandshake(&in, &out, sizeof in, &outSize), kernel::kReturnSuccess);
        ASSERT_EQ(out.status, 0u);
        DeviceHashing::initializeIv(key, kUserClientKeyDerivation, out.value);
    }

    // A request record with its digest computed as the application computes it.
    IFSendInputStruct request(std::uint32_t transport, std::vector<std::uint8_t> cdb, std::uint16_t code,
        std::vector<std::uint8_t>* data, bool send)
    {
        IFSendInputStruct r {};
        r.transport = transport;
        // The block is padded with zeros or cut to 12 bytes, so { 0xA1, 0x84 } goes out with ten
        // zero bytes after it.
        cdb.resize(12, 0);
        std::memcpy(r.cdb, cdb.data(), 12);
        r.commandCode = code;
        // A missing or empty buffer is sent as address 0.
        r.bufferAddress = data != nullptr && !data->empty() ? reinterpret_cast<std::uintptr_t>(data->data()) : 0;
        r.bufferSize = data != nullptr ? static_cast<std::uint32_t>(data->size()) : 0;
        // The code as two bytes, low first: 0x5E gives { 0x5E, 0x00 }.
        unsigned char codeBytes[2] = { static_cast<unsigned char>(code), static_cast<unsigned char>(code >> 8) };
        DeviceHashing h(key);
        // A send digests the block, the data and the code bytes, passing only the low byte of the
        // size as the data length, so 513 bytes hash as 1. A receive digests only the block and
        // the code.
        if (send)
            h.hash(r.cdb, 12, data != nullptr && !data->empty() ? data->data() : nullptr,
                static_cast<unsigned char>(r.bufferSize & 0xFF), codeBytes, 2);
        else
            h.hash(r.cdb, 12, codeBytes, 2, nullptr, 0);
        h.store(r.digest);
        return r;
    }

    std::uint32_t send(IFSendInputStruct r, kernel::Return* result = nullptr)
    {
        // Status preset to all ones so an output the call never wrote stands out.
        IFSendOutputStruct out { 0xFFFFFFFFu };
        std::uint32_t outSize = sizeof out;
        // The call's return code goes to result when given; the status from the output record is
        // returned.
        const kernel::Return rc = client->sIssueIFSend(&r, &out, sizeof r, &outSize);
        if (result != nullptr)
            *result = rc;
        return out.status;
    }

    IFRecvOutputStruct recv(IFRecvInputStruct r, kernel::Return* result = nullptr)
    {
        IFRecvOutputStruct out {};
        // transferred is preset to all ones for the same reason.
        out.transferred = 0xFFFFFFFFu;
        std::uint32_t outSize = sizeof out;
        const kernel::Return rc = client->sIssueIFRecv(&r, &out, sizeof r, &outSize);
        if (result != nullptr)
            *result = rc;
        return out;
    }
};
