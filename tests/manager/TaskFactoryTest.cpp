// The task factory's checks in their order, the task class of each group, and the supported-device list.

#include "FreshLog.h"
#include "LogCapture.h"
#include "UpdateManager.h"
#include "UpdateTask_ASMediaUSBtoSATAbridge.h"
#include "UpdateTask_DFUChipBridge.h"
#include "UpdateTask_HIDdfuChipBridge.h"
#include "UpdateTask_JmicronChip.h"
#include "UpdateTask_JmicronToNVMEbridge.h"
#include "UpdateTask_NXP.h"
#include "UpdateTask_SCSItoNXPChipBridge.h"
#include "UpdateTask_SCSItoSTM32ChipBridge.h"
#include "UpdateTask_STM32dfuChipBridge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

namespace {

// Every failure line the factory logs starts with this prefix. Failure cases look for the prefix
// joined to their expected line, and success cases expect no such line at all.
const std::string kPrefix = "UpdateManager::makeNewUpdateTask - ";
// A vid/pid identity and an update object: the parts every successful description below carries.
const std::string kConfig = R"("Config": [{"VID": "0x2B61", "PID": "0x2021"}])";
const std::string kUpdate = R"("Update": {"Bin": "fw.bin"})";

// Builds a description object; for example, description("NXP", "") gives {"Config": [...],
// "Update": {"Bin": "fw.bin"}, "Group": "NXP"}. With an empty sub-group the "SubGroup" key is left
// out entirely, so the factory has to infer it.
std::string description(const std::string& group, const std::string& subGroup)
{
    std::string text = "{" + kConfig + ", " + kUpdate + R"(, "Group": ")" + group + "\"";
    if (!subGroup.empty())
        text += R"(, "SubGroup": ")" + subGroup + "\"";
    return text + "}";
}

// Input null passes a null pointer to the factory; a null task means the case expects failure and
// a logged line instead. The name becomes the test's name, so it must be unique and a valid
// identifier.
struct FactoryCase {
    const char* name;
    const char* input; // null: no text
    const std::type_info* task; // null: no task
    std::string line; // the error line after the prefix; empty when a task is made
};

class TaskFactory : public ::testing::TestWithParam<FactoryCase> { };

TEST_P(TaskFactory, BuildsTheGroupsTaskOrLogsTheFailingStep)
{
    LogCapture log(freshLogName("factory"));
    Talvo::UpdateManager manager;
    // The unique_ptr takes ownership of whatever the factory returns, including a null result.
    const std::unique_ptr<Talvo::IUpdateTask> task(manager.makeNewUpdateTask(GetParam().input));
    const std::string lines = log.text();
    if (GetParam().task == nullptr) {
        EXPECT_EQ(task, nullptr);
        // The expected line may appear anywhere among the captured lines; they are printed if it
        // is missing.
        EXPECT_NE(lines.find(kPrefix + GetParam().line), std::string::npos) << lines;
        return;
    }
    ASSERT_NE(task, nullptr) << lines;
    // The type_info values are compared with ==, which matches one exact class, not a base of it.
    EXPECT_EQ(typeid(*task), *GetParam().task);
    EXPECT_EQ(task->getStatus(), Talvo::TaskStatus::Idle);
    EXPECT_EQ(lines.find(kPrefix), std::string::npos);
}

// The empty PID fails the vid/pid step, although the update object is missing too, so the identity
// is checked before the update.
const std::string kBadPid = R"({"Config": [{"VID": "0x2B61", "PID": ""}], "Group": "NXP"})";
// Gives the identity and group without "Update", so the failure comes at the update step.
const std::string kNoUpdate = R"({)" + kConfig + R"(, "Group": "NXP"})";
// "ASMedia" is not a full group name, so the group step fails even though the sub-group is valid.
const std::string kWordGroup = description("ASMedia", "ASMTamsel");
// There is no SubGroup, and this identity is in neither map, so inferring the sub-group fails.
const std::string kUnknownIdentity
    = R"({"Config": [{"VID": "0x1234", "PID": "0x5678"}], )" + kUpdate + R"(, "Group": "NXP"})";
// Cut off after the array opens; the expected message quotes the raw text.
const std::string kOpen = R"({"Config": [)";
const std::string kAsmedia = description("ASMedia USB to SATA bridge", "ASMTamsel");
// Without a SubGroup, the identity 0x2B61/0x2021 has to supply it.
const std::string kAsmediaInferred = description("ASMedia USB to SATA bridge", "");
// The sub-group is not checked against the group: the task takes it as given.
const std::string kSsd = description("Phison SSD", "ASMTamsel");
// The ASMedia sub-group is accepted under this group too, and the group alone picks the class.
const std::string kScsiToNxp = description("SCSI to NXP bridge", "ASMTamsel");
// 0x2021 stands in two built-in maps; the union keeps the bridge's sub-group 15.
const std::string kScsiToStm32Inferred = description("SCSI to STM32 bridge", "");
const std::string kStm32Dfu = description("STM32 DFU bridge", "ASMTamsel");
// Within the same group the sub-group chooses the class: "HIDdfu_OlvendraDFU" yields the DFU
// bridge task and "HIDdfu_Olvendra" the HID DFU bridge task.
const std::string kHidDfuInDfuMode = description("HID DFU bridge", "HIDdfu_OlvendraDFU");
const std::string kHidDfuThroughHub = description("HID DFU bridge", "HIDdfu_Olvendra");
// This group yields the plain JMicron chip task, while "Phison SSD" above yields the NVMe bridge
// task.
const std::string kJMicron = description("JMicron Usb to NVME bridge", "ASMTamsel");
// A sub-group from another family does not change the class chosen by the "NXP" group.
const std::string kNxpOfAnotherFamily = description("NXP", "ASMYskra");

INSTANTIATE_TEST_SUITE_P(Inputs, TaskFactory,
    ::testing::Values(FactoryCase { "Null", nullptr, nullptr, "inputJson is null!" },
        FactoryCase { "Empty", "", nullptr, "inputJson is empty!" },
        FactoryCase { "Unclosed", kOpen.c_str(), nullptr, "inputJson string can't be parsed " + kOpen },
        FactoryCase { "EmptyObject", "{}", nullptr, "inputJson is invalid JSON!" },
        FactoryCase { "EmptyArray", "[]", nullptr, "inputJson is invalid JSON!" },
        FactoryCase { "Number", "5", nullptr, "can't find vid/pid pair for input JSON 5" },
        FactoryCase {
            "PairWithoutProduct", kBadPid.c_str(), nullptr, "can't find vid/pid pair for input JSON " + kBadPid },
        FactoryCase { "NoUpdate", kNoUpdate.c_str(), nullptr, "can't find update object for input JSON " + kNoUpdate },
        FactoryCase { "GroupWord", kWordGroup.c_str(), nullptr, "can't get chip group for input JSON " + kWordGroup },
        FactoryCase { "UnknownIdentity", kUnknownIdentity.c_str(), nullptr,
            "can't get chip subgroup for input JSON " + kUnknownIdentity },
        FactoryCase { "ASMedia", kAsmedia.c_str(), &typeid(Talvo::UpdateTask_ASMediaUSBtoSATAbridge), "" },
        FactoryCase {
            "ASMediaInferred", kAsmediaInferred.c_str(), &typeid(Talvo::UpdateTask_ASMediaUSBtoSATAbridge), "" },
        FactoryCase { "Ssd", kSsd.c_str(), &typeid(Talvo::UpdateTask_JmicronToNVMEbridge), "" },
        FactoryCase { "ScsiToNxp", kScsiToNxp.c_str(), &typeid(Talvo::UpdateTask_SCSItoNXPChipBridge), "" },
        FactoryCase { "ScsiToStm32Inferred", kScsiToStm32Inferred.c_str(),
            &typeid(Talvo::UpdateTask_SCSItoSTM32ChipBridge), "" },
        FactoryCase { "Stm32Dfu", kStm32Dfu.c_str(), &typeid(Talvo::UpdateTask_STM32dfuChipBridge), "" },
        FactoryCase { "HidDfuInDfuMode", kHidDfuInDfuMode.c_str(), &typeid(Talvo::UpdateTask_DFUChipBridge), "" },
        FactoryCase { "HidDfuThroughHub", kHidDfuThroughHub.c_str(), &typeid(Talvo::UpdateTask_HIDdfuChipBridge), "" },
        FactoryCase { "JMicron", kJMicron.c_str(), &typeid(Talvo::UpdateTask_JmicronChip), "" },
        FactoryCase { "NxpOfAnotherFamily", kNxpOfAnotherFamily.c_str(), &typeid(Talvo::UpdateTask_NXP), "" }),
    [](const ::testing::TestParamInfo<FactoryCase>& info) { return info.param.name; });

std::vector<std::string> lines(const char* const* list, std::size_t count)
{
    // Copies count C strings into owned strings; a count of 0 gives an empty vector.
    return std::vector<std::string>(list, list + count);
}

TEST(SupportedDeviceList, OneLinePerDescribedIdentityInIdentityOrder)
{
    std::size_t count = 0;
    const char* const* list = Talvo::UpdateManager::supportedDeviceList(count);
    ASSERT_NE(list, nullptr);
    // Each entry is "<description> <VID>_<PID>".
    ASSERT_EQ(count, 61u);
    const std::vector<std::string> text = lines(list, count);
    // Vendors 0x174C and 0x1FC9 (no description) come first and are left out; the maker's company
    // vendor comes before its brand vendor.
    EXPECT_EQ(text.front(), "Tamsel 0x2B61_0x2001");
    EXPECT_EQ(text.back(), "Olvendra 0x2E7A_0x1109");
    // The identity appears once even where two built-in maps could both describe it.
    EXPECT_EQ(std::count(text.begin(), text.end(), "Stoven 0x2B61_0x5207"), 1);
    EXPECT_EQ(
        std::count_if(text.begin(), text.end(), [](const std::string& line) { return line.rfind("Tamsel ", 0) == 0; }),
        12);
    EXPECT_EQ(std::count(text.begin(), text.end(), "Tamsel 0x2B61_0x2021"), 1);
    // Entries are compared on the text from the last space, for example " 0x2B61_0x2001". This
    // works as identity order because every identity is written as fixed-width uppercase hex.
    EXPECT_TRUE(std::is_sorted(text.begin(), text.end(),
        [](const std::string& a, const std::string& b) { return a.substr(a.rfind(' ')) < b.substr(b.rfind(' ')); }));
}

TEST(SupportedDeviceList, BuiltOncePerThread)
{
    std::size_t count = 0;
    const char* const* first = Talvo::UpdateManager::supportedDeviceList(count);
    std::size_t againCount = 0;
    // On one thread, a second call returns the same array and the same count.
    EXPECT_EQ(Talvo::UpdateManager::supportedDeviceList(againCount), first);
    EXPECT_EQ(againCount, count);
    const char* const* other = nullptr;
    std::vector<std::string> otherText;
    std::thread([&] {
        std::size_t n = 0;
        other = Talvo::UpdateManager::supportedDeviceList(n);
        // The other thread's list is copied before that thread ends, so only the pointer is used
        // after join.
        otherText = lines(other, n);
    }).join();
    // Another thread gets its own array with equal text, so the list is built once per thread.
    EXPECT_NE(other, first);
    EXPECT_EQ(otherText, lines(first, count));
}

} // namespace
