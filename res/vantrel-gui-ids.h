/* Resource ids of vantrel-gui, for the resource compiler. The native dialog checks at
   compile time that they match the C++ constants of the program. */
#ifndef VANTREL_GUI_IDS_H
#define VANTREL_GUI_IDS_H

#define RC_IDD_ABOUT 100
#define RC_IDS_ABOUT_MENU 101
#define RC_IDD_MAIN 102
#define RC_IDI_APP 128
#define RC_IDB_BACKGROUND 169

#define RC_IDC_LOADER 1000
#define RC_IDC_PROGRESS 1005
#define RC_IDC_UPGRADE 1016
#define RC_IDC_STATUS 1030

#endif
