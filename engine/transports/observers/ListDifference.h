#pragma once

#include <algorithm>
#include <vector>

namespace Talvo {

// The devices that changed between the list recorded last and the current one: those of the longer list
// that the shorter one lacks, the recorded list counting as the longer one when both are equally long.
// So a change that keeps the count (one device gone, another come) yields the device that has gone.
template <class T, class Less> std::vector<T> changedDevices(std::vector<T> recorded, std::vector<T> current, Less less)
{
    std::sort(recorded.begin(), recorded.end(), less);
    std::sort(current.begin(), current.end(), less);
    const bool currentLonger = current.size() > recorded.size();
    const std::vector<T>& longer = currentLonger ? current : recorded;
    const std::vector<T>& shorter = currentLonger ? recorded : current;
    std::vector<T> changed;
    std::set_difference(
        longer.begin(), longer.end(), shorter.begin(), shorter.end(), std::back_inserter(changed), less);
    return changed;
}

} // namespace Talvo
