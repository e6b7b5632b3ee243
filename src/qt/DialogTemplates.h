#pragma once
// The two dialog templates and the resource ids of the Qt dialog: what the main window
// and the About box contain, where, and with which texts. Positions are dialog units.

#include "controller/ShownText.h"
#include "qt/DialogUnits.h"
#include "session/SessionEvents.h"

namespace vantrel {

constexpr int IDD_ABOUT = 100;
constexpr int IDS_ABOUT_MENU = 101;
constexpr int IDD_MAIN = 102;
constexpr int IDI_APP = 128;
constexpr int IDB_BACKGROUND = 169;

// Control ids of the About box (the system's IDOK and IDC_STATIC).
constexpr int kIdOk = 1;
constexpr int kIdStatic = -1;

struct CControlTemplate {
    int m_id = 0;
    const char* m_text = "";
    CDialogRect m_rect;
};

// IDD_MAIN: 508 x 305 units, fixed, no minimise or maximise box.
constexpr const char* kMainCaption = VANTREL_TEXT("Korvane RX4 upgrade");
constexpr int kMainWidthUnits = 508;
constexpr int kMainHeightUnits = 305;
// In tab order.
constexpr CControlTemplate kLoaderTemplate{IDC_LOADER, VANTREL_TEXT("Loader"), {347, 174, 75, 18}};
constexpr CControlTemplate kProgressTemplate{IDC_PROGRESS, "", {0, 243, 508, 15}};
constexpr CControlTemplate kUpgradeTemplate{
    IDC_UPGRADE, VANTREL_TEXT("Upgrade"), {348, 198, 75, 19}};
constexpr CControlTemplate kStatusTemplate{
    IDC_STATUS, VANTREL_TEXT("Disconnected"), {350, 148, 71, 13}};

// Beside the template's controls, under the bar and clear of the picture's corners: the
// loaded file and the upgrade's phase.
constexpr CDialogRect kFileLineRect{0, 262, 340, 11};
constexpr CDialogRect kPhaseLineRect{0, 276, 340, 11};
// Under them: "Upgrade every board that connects", and the count of its units, which runs
// on under the picture's version text.
constexpr CDialogRect kEachBoardRect{0, 290, 160, 11};
constexpr CDialogRect kUnitsLineRect{162, 290, 338, 11};
// Over the picture's empty lower left, above the bar, while a board's failure waits to be
// acknowledged: the failure in two lines, and the button beside it, clear of the card.
constexpr CDialogRect kFailureLineRect{0, 218, 258, 22};
constexpr CDialogRect kAcknowledgeRect{262, 221, 62, 16};
// What a screen reader calls the controls that have no text of their own to go by, and
// what the buttons do.
constexpr const char* kTextProgressName = VANTREL_TEXT("Upgrade progress");
constexpr const char* kTextStatusName = VANTREL_TEXT("Device status");
constexpr const char* kTextFileLineName = VANTREL_TEXT("Loaded firmware file");
constexpr const char* kTextPhaseLineName = VANTREL_TEXT("Upgrade phase");
constexpr const char* kTextUnitsLineName = VANTREL_TEXT("Boards upgraded");
constexpr const char* kTextLoaderDescription =
    VANTREL_TEXT("Choose the firmware file; a file dropped on the window loads the same way");
constexpr const char* kTextUpgradeDescription =
    VANTREL_TEXT("Write the loaded firmware to the RX4");
// Their font's size in pixels at 96 DPI, that of the dialog's own 8-point font.
constexpr int kLineFontPixels = 11;

// The status text's font: Arial, extra bold, a cell 16 pixels high at 96 DPI.
constexpr const char* kStatusFontFace = "Arial";
constexpr int kStatusFontCellHeight = 16;
constexpr int kStatusFontWeight = 800;

constexpr const char* kAboutMenuText = VANTREL_TEXT("&About Korvane"); // string IDS_ABOUT_MENU

// IDD_ABOUT: 235 x 55 units.
constexpr const char* kAboutCaption = VANTREL_TEXT("About Korvane");
constexpr int kAboutWidthUnits = 235;
constexpr int kAboutHeightUnits = 55;
constexpr CControlTemplate kAboutIconTemplate{kIdStatic, "", {11, 17, 21, 20}};
constexpr CControlTemplate kAboutBlankTemplate{kIdStatic, "", {43, 14, 119, 8}};
constexpr CControlTemplate kAboutAddressTemplate{kIdStatic, "", {45, 20, 96, 12}};
constexpr CControlTemplate kAboutOkTemplate{kIdOk, VANTREL_TEXT("OK"), {175, 16, 50, 16}};

// The icon control shows the icon at the system's large-icon size.
constexpr int kAboutIconPixels = 32;

constexpr const char* kHexFileFilter = VANTREL_TEXT("Hex File (*.hex)");

} // namespace vantrel
