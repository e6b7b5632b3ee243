#pragma once
// The files of the station's dashboard page (station-page/), built into the program so
// that the dashboard needs nothing installed beside it.

#include <cstddef>

namespace vantrel {

struct CStationPageFile {
    const char* m_name; // "index.html", served as "/"
    const char* m_type; // the Content-Type
    const unsigned char* m_data;
    std::size_t m_size;
};

} // namespace vantrel

#include "serve/StationPageFiles.h" // kStationPage[], made by the build
