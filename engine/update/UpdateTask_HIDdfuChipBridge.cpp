#include "UpdateTask_HIDdfuChipBridge.h"

#include "HeldBridgeTaskData.h"
#include "hid/HIDEntryPoint.h"
#include "hid/HIDEnumerator.h"
#include "HIDdfuChipBridgeEntryPoint.h"
#include "SignatureMaps.h"

namespace Talvo {

using HIDHandles = std::vector<std::shared_ptr<HIDEntryPoint>>;

class UpdateTask_HIDdfuChipBridge::Data final : public HeldBridgeTaskData<HIDdfuChipBridgeEntryPoint> {
public:
    using HeldBridgeTaskData::HeldBridgeTaskData;

    // The open HID devices of the given identities (the configuration list when
    // none are given), in identity order, then enumeration order; a device that
    // does not open is skipped.
    HIDHandles collectNewState(const std::vector<VidPidType>& identities) const
    {
        HIDHandles handles;
        for (const VidPidType& identity : identities.empty() ? configuration() : identities) {
            for (const HIDInfo& info : HIDEnumerator::enumerate(identity.vid, identity.pid)) {
                auto handle
                    = std::make_shared<HIDEntryPoint>(info.path, IEntryPoint::AccessMode(3), IEntryPoint::ShareMode(1));
                if (handle->open(false))
                    handles.push_back(std::move(handle));
            }
        }
        return handles;
    }

private:
    // Without a device of its own list the task falls back to the hub-control
    // device, for good.
    bool makeChipEntryPoint() override
    {
        HIDHandles handles = collectNewState({});
        if (handles.empty()) {
            setSubGroup(ChipSubGroupType::HIDdfu_TrulowControl);
            handles = collectNewState({ Signature_HIDdfu_Control.begin()->first });
        }
        return holdDriverOn(handles);
    }

    bool accepts(ChipSubGroupType subGroup) const override
    {
        switch (subGroup) {
        case ChipSubGroupType::HIDdfu_ASMTrulow:
        case ChipSubGroupType::HIDdfu_Benvast:
        case ChipSubGroupType::HIDdfu_Olvendra:
        case ChipSubGroupType::HIDdfu_TrulowControl:
            return true;
        default:
            return false;
        }
    }
};

UpdateTask_HIDdfuChipBridge::UpdateTask_HIDdfuChipBridge(
    const std::vector<VidPidType>& configuration, const nlohmann::json& update, ChipSubGroupType subGroup)
    : UpdateTaskFront(std::make_unique<Data>(configuration, update, subGroup))
{
}

UpdateTask_HIDdfuChipBridge::~UpdateTask_HIDdfuChipBridge()
{
    waitForWorker();
}

} // namespace Talvo
