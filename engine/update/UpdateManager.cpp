/*
 * Builds the engine's device report and its update tasks. fillJSON reads an optional package and
 * merges its identities with each chip group's built-in signature tables. It runs each group's
 * discovery on a thread of its own and turns every readable driver's JSON into one array entry;
 * the text belongs to the calling thread. makeNewUpdateTask reads a task description to pick a
 * group and sub-group, then creates the matching task class. supportedDeviceList lists the
 * built-in identities that have a description.
 */
#include "UpdateManager.h"

#include "UpdateManagerData.h"

#include "AbstractNXPChipEntryPoint.h"
#include "ChipDriverFactories.h"
#include "ChipJsonUtils.h"
#include "DeviceDescription.h"
#include "DeviceDiscovery.h"
#include "DeviceJsonUtils.h"
#include "dfu/DFUEnumerator.h"
#include "hid/HIDEntryPoint.h"
#include "hid/HIDEnumerator.h"
#include "JsonChecks.h"
#include "Logging.h"
#include "ReportText.h"
#include "SignatureMaps.h"
#include "StringUtilities.h"
#include "UpdateTask_ASMediaUSBtoSATAbridge.h"
#include "UpdateTask_DFUChipBridge.h"
#include "UpdateTask_HIDdfuChipBridge.h"
#include "UpdateTask_JmicronChip.h"
#include "UpdateTask_JmicronToNVMEbridge.h"
#include "UpdateTask_NXP.h"
#include "UpdateTask_SCSItoNXPChipBridge.h"
#include "UpdateTask_SCSItoSTM32ChipBridge.h"
#include "UpdateTask_STM32dfuChipBridge.h"

#include <algorithm>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Talvo {

namespace {

using ChipList = UpdateManager::Data::ChipList;

// These modes are used for every drive search and every HID handle that the report opens.
const IEntryPoint::AccessMode kReadWrite = IEntryPoint::AccessMode(3);
const IEntryPoint::ShareMode kShared = IEntryPoint::ShareMode(1);

// The report's text, one per thread, valid until the thread's next report.
thread_local std::string t_report;

// The supported-device lines of this thread and the pointers handed out to them.
thread_local std::vector<std::string> t_deviceTexts;
// Kept in step with t_deviceTexts: it is filled once, after all the texts, so each pointer stays
// valid for as long as the thread lives.
thread_local std::vector<const char*> t_devicePointers;

// Null, {} and [] count as empty; a scalar, even an empty string or zero, does not.
bool isEmptyDocument(const nlohmann::json& document)
{
    return document.is_null() || ((document.is_object() || document.is_array()) && document.empty());
}

// Moves the drivers of `more` onto the end of `list`, keeping their order.
void append(ChipList& list, ChipList&& more)
{
    std::move(more.begin(), more.end(), std::back_inserter(list));
}

// Both maps as one: every identity of either, the lower sub-group where both hold it.
SignatureMap mergeWithSignature(const SignatureMap& configuration, const SignatureMap& signature)
{
    using Entry = std::pair<VidPidType, ChipSubGroupType>;
    // The comparator orders by identity and then by sub-group number, so the entries of one
    // identity sit together with the lowest number first. The map is then built from the range in
    // that order.
    std::vector<Entry> merged;
    merged.reserve(configuration.size() + signature.size());
    std::merge(configuration.begin(), configuration.end(), signature.begin(), signature.end(),
        std::back_inserter(merged), [](const Entry& a, const Entry& b) {
            if (a.first != b.first)
                return a.first < b.first;
            return static_cast<int>(a.second) < static_cast<int>(b.second);
        });
    return SignatureMap(merged.begin(), merged.end());
}

// Adds the identities of one package value; an identity already present keeps its first sub-group.
void addConfiguration(SignatureMap& merged, const nlohmann::json& value)
{
    // findConfig reads the identities of this one value. Because insert leaves an identity already
    // in `merged` untouched, the earliest chip of the package decides.
    const SignatureMap config = ChipJsonUtils::findConfig(value);
    merged.insert(config.begin(), config.end());
}

void warnNotArray(const char* key)
{
    Logging::warn() << "UpdateManager::fillJSON - warning optionalUpdateJson contains key: " << key
                    << ", but is not array!";
}

// Steps 4 and 5 of a report: the package's identities, with the warnings of a package that has none.
SignatureMap readPackageConfiguration(const nlohmann::json& document)
{
    // None of these warnings stops the report. An unusable package only leaves this map empty, and
    // the built-in tables still apply.
    SignatureMap merged;
    // A null document, from empty or unparsable package text, logs this warning, the not-an-object
    // warning and the no-Chips warning in turn.
    if (isEmptyDocument(document))
        Logging::warn() << "UpdateManager::fillJSON - warning optionalUpdateJson is empty!";
    if (!document.is_object())
        Logging::warn() << "UpdateManager::fillJSON - warning optionalUpdateJson is not an object!";
    if (!document.is_object() || !document.contains("Chips")) {
        Logging::warn() << "UpdateManager::fillJSON - warning optionalUpdateJson doesn't contain any values for key: "
                        << "Chips";
        return merged;
    }
    const nlohmann::json& chips = document["Chips"];
    if (!chips.is_array()) {
        warnNotArray("Chips");
        return merged;
    }
    for (const nlohmann::json& chip : chips) {
        // A chip that is not an object, or that has no ChipVariants member, is read whole as one
        // configuration.
        const auto variants = chip.is_object() ? chip.find("ChipVariants") : chip.end();
        if (!chip.is_object() || variants == chip.end()) {
            addConfiguration(merged, chip);
            continue;
        }
        // A ChipVariants that is not an array still counts. An object has each member value read,
        // a scalar is read whole, and null only produces the warning.
        if (!variants->is_array())
            warnNotArray("ChipVariants");
        if (variants->is_structured()) {
            for (const nlohmann::json& variant : *variants)
                addConfiguration(merged, variant);
        } else if (!variants->is_null()) {
            addConfiguration(merged, *variants);
        }
    }
    return merged;
}

void logSkippedChip(const AbstractChipEntryPoint& chip, const char* reason)
{
    Logging::debug() << "UpdateManager::fillJSON - next chip " << getGroupName(chip.getChipGroupType()) << " "
                     << getSubGroupName(chip.getChipSubGroupType()) << " " << reason;
}

// Empty values never create or overwrite a key, so a field the chip already filled keeps its value
// when the tables have nothing for it.
void setIfNotEmpty(nlohmann::json& device, const char* key, const std::string& value)
{
    if (!value.empty())
        device[key] = value;
}

// A product the tables do not name takes the package's names when the package declares its identity.
void describeFromPackage(DeviceDescription& description, VidPidType id, ChipGroupType group,
    const GroupConfigMap& split, const nlohmann::json& package)
{
    // All four conditions must hold: the group has package identities, this identity is one of
    // them, the package is a non-empty object, and it has a Device member. The whole description
    // is then replaced by the package's, not merged with it.
    const auto config = split.find(group);
    if (config != split.end() && config->second.count(id) != 0 && isNonEmptyObject(package)
        && package.contains("Device"))
        description = DeviceJsonUtils::findDescription(package["Device"]);
}

// Step 9: the group's name and the product's names and identifiers.
void completeDevice(nlohmann::json& device, const AbstractChipEntryPoint& chip, const GroupConfigMap& split,
    const nlohmann::json& package)
{
    // Chip is set from the group name whatever the identity fields hold.
    setIfNotEmpty(device, "Chip", getGroupName(chip.getChipGroupType()));
    DeviceDescription description;
    VidPidType id;
    // Both VID and PID must be readable from the device object. Otherwise the description stays
    // empty and none of the four name keys below is written.
    if (DeviceJsonUtils::getVidOrPid("VID", device, id.vid) && DeviceJsonUtils::getVidOrPid("PID", device, id.pid)) {
        const auto* nxp = dynamic_cast<const AbstractNXPChipEntryPoint*>(&chip);
        // The dynamic_cast guards the NXP-only call: a flash-drive sub-group on a driver of
        // another class takes the table path below.
        if (chip.getChipSubGroupType() == ChipSubGroupType::NXP_FlashDrive && nxp != nullptr) {
            // A bootloader names the product it belongs to, not its own identity.
            description = describeTypeByNXP(nxp->getNXPHardwareType());
        } else {
            description = describeKnownVidPid(id);
            // The table's answer gives way to the package when either name is missing, for example
            // a known full name with no short name.
            if (description.fullName.empty() || description.shortName.empty())
                describeFromPackage(description, id, chip.getChipGroupType(), split, package);
        }
    }
    setIfNotEmpty(device, "WinType", description.fullName);
    setIfNotEmpty(device, "UnixType", description.shortName);
    setIfNotEmpty(device, "DevicePID", description.product);
    setIfNotEmpty(device, "DeviceVID", description.vendor);
}

bool hasFirmwareVersion(const nlohmann::json& device)
{
    // A Device that is not a non-empty object, a FirmwareVersion that findStringMember does not
    // find as a string, or an empty version all mean no version.
    if (!isNonEmptyObject(device))
        return false;
    const std::string* version = findStringMember(device, "FirmwareVersion");
    return version != nullptr && !version->empty();
}

// Step 8: the descriptions of the chips that can be read and report a firmware version.
nlohmann::json describeChips(const ChipList& chips, const GroupConfigMap& split, const nlohmann::json& package)
{
    // Entries follow the order of `chips`, which is the group table order of
    // getConnectedControllers.
    nlohmann::json report = nlohmann::json::array();
    for (const ChipDriverPtr& chip : chips) {
        // Skipped chips leave a debug line; the chips dropped below for lacking a firmware version
        // leave none.
        if (!chip->hasFeature(ChipIOFeatures::Read)) {
            logSkippedChip(*chip, "doesn't has read featue!!");
            continue;
        }
        nlohmann::json info = chip->fillJSON();
        if (isEmptyDocument(info)) {
            logSkippedChip(*chip, "return empty JSON after request!");
            continue;
        }
        // An entry with no Device member is reported as the driver gave it, without the version
        // check or the completion step.
        if (info.is_object() && info.contains("Device")) {
            nlohmann::json& device = info["Device"];
            if (!hasFirmwareVersion(device))
                continue;
            completeDevice(device, *chip, split, package);
        }
        report.push_back(std::move(info));
    }
    return report;
}

} // namespace

// The returned pointer is t_report's buffer, valid until this thread asks for its next report. Any
// failure while building yields the text of an empty array instead of an exception.
const char* UpdateManager::Data::fillJSON(const char* packageJson)
{
    try {
        t_report = buildReport(packageJson);
    } catch (const std::exception& error) {
        Logging::error() << "UpdateManager::fillJSON - device report failed: " << error.what();
        t_report = "[]";
    } catch (...) {
        Logging::error() << "UpdateManager::fillJSON - device report failed";
        t_report = "[]";
    }
    return t_report.c_str();
}

// Null and unparsable package text end differently. Null skips package reading and its warnings
// entirely. Bad text becomes a null document whose reading logs warnings. Both end with only the
// built-in tables.
std::string UpdateManager::Data::buildReport(const char* packageJson)
{
    nlohmann::json package;
    if (packageJson == nullptr) {
        Logging::debug() << "UpdateManager::fillJSON - additional config JSON not found, use known device list.";
    } else {
        try {
            const std::string text(packageJson);
            // Comparing with lastPackageText means a package sent on every call is logged once,
            // until a different text arrives.
            if (text != lastPackageText) {
                // Its size only: the description comes from the package and may be large.
                Logging::debug() << "UpdateManager::fillJSON - found additional config JSON of " << text.size()
                                 << " bytes";
                lastPackageText = text;
            }
            // An empty string leaves `package` null, as a parse failure would, but without the
            // error log.
            if (!text.empty())
                package = nlohmann::json::parse(text);
        } catch (...) {
            Logging::error() << "UpdateManager::fillJSON - can't parse input json string. Data invalid!";
            package = nullptr;
        }
    }
    SignatureMap merged;
    if (packageJson != nullptr)
        merged = readPackageConfiguration(package);
    const GroupConfigMap split = ChipJsonUtils::filterConfigByGroup(merged);
    // This counts the groups that received package identities, not chips.
    Logging::debug() << "UpdateManager::fillJSON - found chip count: " << split.size();

    // The drivers, and with them every device handle, go before the text is made.
    nlohmann::json report = describeChips(getConnectedControllers(split), split, package);
    // serialiseReport rewrites invalid texts inside `report` before dumping it.
    return serialiseReport(report);
}

// `split` is taken by value. A group the package does not name gets an empty map and is searched
// by its built-in signature alone.
ChipList UpdateManager::Data::getConnectedControllers(GroupConfigMap split)
{
    using Operation = ChipList (*)(SignatureMap);
    // The order of the groups is the order of the report.
    static const std::pair<ChipGroupType, Operation> kGroups[] = {
        { ChipGroupType::ASMediaUSBtoSATAbridge, &getConnectedASMediaDriveControllers },
        { ChipGroupType::NXP, &getConnectedNXPControllers },
        { ChipGroupType::SCSItoNXPbridge, &getConnectedSCSItoNXPBridgeControllers },
        { ChipGroupType::SCSItoSTM32bridge, &getConnectedSCSItoSTM32BridgeControllers },
        { ChipGroupType::PhisonSSD, &getConnectedJMicronToNVMEBridgeControllers },
        { ChipGroupType::STM32DFUbridge, &getConnectedSTM32dfuBridgeControllers },
        { ChipGroupType::HIDDFUbridge, &getConnectedHIDdfuControllers },
        { ChipGroupType::JMicronUSBtoNVMEbridge, &getConnectedJMicronChipControllers },
    };
    // Every group on a thread of its own; a failure raised there comes back with the group's result.
    std::vector<std::future<ChipList>> results;
    // Each call receives its own copy of the group's map, so no thread shares its argument with
    // another.
    for (const auto& group : kGroups) {
        const auto config = split.find(group.first);
        results.push_back(
            std::async(std::launch::async, group.second, config != split.end() ? config->second : SignatureMap()));
    }
    ChipList chips;
    // Results are collected in table order, whatever order the threads finish in. When get
    // rethrows, the exception leaves this method. The remaining std::async futures block in their
    // destructors, so every group's thread has ended before fillJSON logs the failure.
    for (std::future<ChipList>& result : results)
        append(chips, result.get());
    return chips;
}

ChipList UpdateManager::Data::getConnectedASMediaDriveControllers(SignatureMap config)
{
    return getConnectedDriveControllers(Signature_ASMedia_Drive, config, &ChipDriverFactories::asmediaBridge);
}

ChipList UpdateManager::Data::getConnectedNXPControllers(SignatureMap config)
{
    ChipList chips = getConnectedDriveControllers(Signature_NXP_FlashDrive, config, &ChipDriverFactories::nxpDrive);
    // The HID controllers come from the built-in map alone.
    append(chips, getConnectedHIDControllers(Signature_NXP_HID, Signature_NXP_HID, &ChipDriverFactories::nxpHid));
    return chips;
}

ChipList UpdateManager::Data::getConnectedSCSItoNXPBridgeControllers(SignatureMap config)
{
    return getConnectedDriveControllers(Signature_SCSItoNXPBridge, config, &ChipDriverFactories::scsiToNxpBridge);
}

ChipList UpdateManager::Data::getConnectedSCSItoSTM32BridgeControllers(SignatureMap config)
{
    return getConnectedDriveControllers(Signature_SCSItoSTM32Bridge, config, &ChipDriverFactories::scsiToStm32Bridge);
}

ChipList UpdateManager::Data::getConnectedSTM32dfuBridgeControllers(SignatureMap config)
{
    return getConnectedDriveControllers(Signature_STM32dfuBridge, config, &ChipDriverFactories::stm32DfuBridge);
}

ChipList UpdateManager::Data::getConnectedHIDdfuControllers(SignatureMap config)
{
    ChipList chips = getConnectedHIDControllers(Signature_HIDdfu, config, &ChipDriverFactories::hidDfuBridge);
    // The hub's control device stands in for a bridge that does not show itself.
    if (chips.empty())
        chips = getConnectedHIDControllers(Signature_HIDdfu_Control, config, &ChipDriverFactories::hidDfuBridge);
    // The DFU devices come from the built-in map only and are added whether or not a bridge or
    // control device was found.
    append(chips, getConnectedDFUControllers(Signature_HIDdfu_Talvo));
    return chips;
}

ChipList UpdateManager::Data::getConnectedJMicronToNVMEBridgeControllers(SignatureMap config)
{
    return getConnectedDriveControllers(Signature_JMicronToNVMEBridge, config, &ChipDriverFactories::jmicronToNvme);
}

ChipList UpdateManager::Data::getConnectedJMicronChipControllers(SignatureMap config)
{
    return getConnectedDriveControllers(Signature_JMicron, config, &ChipDriverFactories::jmicronChip);
}

// Each identity of either map is searched once, with the sub-group that mergeWithSignature kept
// for it.
ChipList UpdateManager::Data::getConnectedDriveControllers(
    const SignatureMap& signature, const SignatureMap& config, const DriveFactory& factory)
{
    ChipList chips;
    for (const auto& entry : mergeWithSignature(config, signature)) {
        const DeviceDiscovery::DriveList drives
            = DeviceDiscovery::getConnectedDrives(entry.first.vid, entry.first.pid, kReadWrite, kShared);
        // One physical drive found through several buses counts once.
        std::map<std::wstring, std::shared_ptr<AbstractDriveEntryPoint>> bySerial;
        // A later handle with the same serial replaces the earlier one, and handles whose serial
        // reads empty collapse into one. Drivers then follow the map's serial order, not the
        // discovery order.
        for (const auto& drive : drives)
            bySerial[drive->getSerialNumber()] = drive;
        for (const auto& drive : bySerial) {
            // A factory that does not serve the sub-group returns null, and that drive is skipped.
            if (ChipDriverPtr chip = factory(entry.second, drive.second))
                chips.push_back(std::move(chip));
        }
    }
    return chips;
}

ChipList UpdateManager::Data::getConnectedHIDControllers(
    const SignatureMap& signature, const SignatureMap& config, const HIDFactory& factory)
{
    ChipList chips;
    for (const auto& entry : mergeWithSignature(config, signature)) {
        for (const HIDInfo& info : HIDEnumerator::enumerate(entry.first.vid, entry.first.pid)) {
            // Each enumerated path gets its own handle, opened before the factory sees it. A path
            // that fails to open yields no driver and no log line.
            auto device = std::make_shared<HIDEntryPoint>(info.path, kReadWrite, kShared);
            if (!device->open(false))
                continue;
            if (ChipDriverPtr chip = factory(entry.second, device))
                chips.push_back(std::move(chip));
        }
    }
    return chips;
}

ChipList UpdateManager::Data::getConnectedDFUControllers(const SignatureMap& signature)
{
    ChipList chips;
    for (const auto& entry : signature) {
        for (const auto& device : DFUEnumerator::enumerate(entry.first.vid, entry.first.pid)) {
            // Null entries from the enumerator are skipped. No package map is used here, so the
            // sub-group is always the built-in one.
            if (!device)
                continue;
            if (ChipDriverPtr chip = ChipDriverFactories::dfuChip(entry.second, device))
                chips.push_back(std::move(chip));
        }
    }
    return chips;
}

UpdateManager::UpdateManager()
    : m_data(std::make_unique<Data>())
{
}

UpdateManager::~UpdateManager() = default;

UpdateManager::UpdateManager(UpdateManager&& other) noexcept = default;

// Swapping hands this manager's old Data to `other`, which frees it when it is destroyed.
UpdateManager& UpdateManager::operator=(UpdateManager&& other) noexcept
{
    std::swap(m_data, other.m_data);
    return *this;
}

// The report buffer belongs to the calling thread, while the last package text lives in Data.
const char* UpdateManager::fillJSON(const char* packageJson) const
{
    return m_data->fillJSON(packageJson);
}

// The checks run in order: null or empty text, unparsable or empty JSON, no identity pair, no
// update object, unknown group name, then the sub-group. Each rejection logs its reason and
// returns null. On success the task is created with new and the caller deletes it.
IUpdateTask* UpdateManager::makeNewUpdateTask(const char* taskJson) const
{
    if (taskJson == nullptr) {
        Logging::error() << "UpdateManager::makeNewUpdateTask - inputJson is null!";
        return nullptr;
    }
    const std::string text(taskJson);
    if (text.empty()) {
        Logging::error() << "UpdateManager::makeNewUpdateTask - inputJson is empty!";
        return nullptr;
    }
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(text);
    } catch (...) {
        Logging::error() << "UpdateManager::makeNewUpdateTask - inputJson string can't be parsed " << text;
        return nullptr;
    }
    if (isEmptyDocument(document)) {
        Logging::error() << "UpdateManager::makeNewUpdateTask - inputJson is invalid JSON!";
        return nullptr;
    }
    const std::vector<VidPidType> pairs = ChipJsonUtils::findVidPidPairConfig(document);
    if (pairs.empty()) {
        Logging::error() << "UpdateManager::makeNewUpdateTask - can't find vid/pid pair for input JSON " << text;
        return nullptr;
    }
    const nlohmann::json update = ChipJsonUtils::findUpdateObj(document);
    if (update.is_null()) {
        Logging::error() << "UpdateManager::makeNewUpdateTask - can't find update object for input JSON " << text;
        return nullptr;
    }
    const auto group = getGroupMap().find(ChipJsonUtils::findGroupStr(document));
    if (group == getGroupMap().end()) {
        Logging::error() << "UpdateManager::makeNewUpdateTask - can't get chip group for input JSON " << text;
        return nullptr;
    }
    ChipSubGroupType subGroup = ChipSubGroupType::None;
    // A sub-group name that is present but unknown falls back exactly like a missing one.
    const auto named = getSubGroupMap().find(ChipJsonUtils::findSubGroupStr(document));
    if (named != getSubGroupMap().end()) {
        subGroup = named->second;
    } else {
        // Without a usable name the sub-group is the built-in one of the first known identity.
        const SignatureMap known = Signature_All_Known();
        // Example: with pairs [U, K] where only K is in the built-in table, K's sub-group is used
        // and the unknown U is passed over.
        const auto first
            = std::find_if(pairs.begin(), pairs.end(), [&known](const VidPidType& id) { return known.count(id) != 0; });
        if (first == pairs.end()) {
            Logging::error() << "UpdateManager::makeNewUpdateTask - can't get chip subgroup for input JSON " << text;
            return nullptr;
        }
        subGroup = known.at(*first);
    }
    // The group alone picks the task class, except in the HID DFU group; the sub-group is passed
    // on without being checked against the group.
    switch (group->second) {
    case ChipGroupType::ASMediaUSBtoSATAbridge:
        return new UpdateTask_ASMediaUSBtoSATAbridge(pairs, update, subGroup);
    case ChipGroupType::PhisonSSD:
        return new UpdateTask_JmicronToNVMEbridge(pairs, update, subGroup);
    case ChipGroupType::SCSItoNXPbridge:
        return new UpdateTask_SCSItoNXPChipBridge(pairs, update, subGroup);
    case ChipGroupType::SCSItoSTM32bridge:
        return new UpdateTask_SCSItoSTM32ChipBridge(pairs, update, subGroup);
    case ChipGroupType::STM32DFUbridge:
        return new UpdateTask_STM32dfuChipBridge(pairs, update, subGroup);
    case ChipGroupType::HIDDFUbridge:
        // The two DFU-mode chips of the group are flashed as found; the others through their hub.
        if (subGroup == ChipSubGroupType::HIDdfu_OlvendraDFU || subGroup == ChipSubGroupType::HIDdfu_BenvastDFU)
            return new UpdateTask_DFUChipBridge(pairs, update, subGroup);
        return new UpdateTask_HIDdfuChipBridge(pairs, update, subGroup);
    case ChipGroupType::JMicronUSBtoNVMEbridge:
        return new UpdateTask_JmicronChip(pairs, update, subGroup);
    case ChipGroupType::NXP:
        return new UpdateTask_NXP(pairs, update, subGroup);
    // None, like a group name the map lacks, gives no task.
    case ChipGroupType::None:
        break;
    }
    return nullptr;
}

// Built once per thread on the first call that finds anything, and entries without a description
// are left out. Each line is the short name, a blank, then the VID and PID in hex joined by an
// underscore.
const char* const* UpdateManager::supportedDeviceList(std::size_t& count)
{
    if (t_deviceTexts.empty()) {
        for (const auto& entry : Signature_All_Known()) {
            const DeviceDescription& description = describeKnownVidPid(entry.first);
            if (description.isEmpty())
                continue;
            t_deviceTexts.push_back(description.shortName + " " + StringUtilities::valueToHexStr(entry.first.vid) + "_"
                + StringUtilities::valueToHexStr(entry.first.pid));
        }
        // Pointers are taken only after all texts are in place, because growing t_deviceTexts
        // could move the strings they point into.
        t_devicePointers.clear();
        for (const std::string& line : t_deviceTexts)
            t_devicePointers.push_back(line.c_str());
    }
    count = t_devicePointers.size();
    // When the tables hold no described device, count is 0 and the result is null; the next call
    // then tries again.
    return t_devicePointers.empty() ? nullptr : t_devicePointers.data();
}

} // namespace Talvo
