#pragma once
// Which devices one `vantrel upgrade` or `vantrel station` takes: the --device arguments
// given, expanded to one per device. (For --all and the station, the boards found as they come
// and go are station/BoardFinder.h's.)

#include <string>
#include <vector>

namespace vantrel {

// True when the options name more than one device: --all, several devices, or a
// simulator with count=N above 1.
bool IsMultiDeviceRun(const std::vector<std::string>& devices, bool all);

// One --device argument per device: "sim:count=3,fast" becomes three "sim:fast"; one that
// names a device named before (the same path, however written) is dropped. False with a
// reason in `error`, which never repeats the text given: it may carry settings.
bool ExpandDeviceSpecs(const std::vector<std::string>& specs, std::vector<std::string>& expanded,
                       std::string& error);

} // namespace vantrel
