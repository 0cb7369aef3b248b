// Identifiers of the texts in the string tables (ui/resources).
#pragma once

#define IDS_SETUP_TITLE_FMT 2150     // "%s Setup"
#define IDS_QUESTION_TITLE 2200
#define IDS_ASK_RESTART 2202     // "Do you want to restart Windows?"
#define IDS_ASK_REBOOT_PENDING 2205
#define IDS_ERROR_TITLE 2250
#define IDS_INCOMPATIBLE_PRODUCT 2261
#define IDS_INFORMATION_TITLE 2300
#define IDS_DOWNLOADING_FILE 2600  // "Downloading file:"
#define IDS_FILE_DOWNLOADED 2601   // "File downloaded:"
#define IDS_CANNOT_CONNECT 2617    // "Error: Cannot connect to server."
#define IDS_CONNECTION_RETRY 2618  // "Connection terminated, retrying..."
#define IDS_HTTP_ERROR 2619        // "Error: HTTP server returned error  "
#define IDS_PROGRESS_INI 2636  // "Ini"
#define IDS_SAVING_PACKAGE 2699  // "Saving package, this may take a while..."
#define IDS_UNKNOWN_ERROR 2800
#define IDS_RESTART_MESSAGE 2818  // "Ravix! Setup requires Windows to be restarted."
#define IDS_SUMMARY_HEADING 3201         // "Information about current update:\n"
#define IDS_SUMMARY_TOTAL_TIME 3203      // "Total time: %s\n"
#define IDS_SUMMARY_PROGRAM 3204         // "- Program:"
#define IDS_SUMMARY_VPS 3205             // "- Vps:"
#define IDS_SUMMARY_UP_TO_DATE 3207      // " Already up to date\n"
#define IDS_SUMMARY_UPDATED 3208         // " Updated\n"
#define IDS_SUMMARY_SERVER 3210          // "Server: %s (%s)\n"
#define IDS_SUMMARY_FILES 3211           // "Downloaded files: %d (%s KB)\n"
#define IDS_SUMMARY_DOWNLOAD_TIME 3212   // "Download time: %s\n"
#define IDS_SUMMARY_CURRENT 3213         // "  (current version %s)\n"
#define IDS_SUMMARY_PREVIOUS 3214        // "  (previous version: %s, updated version: %s)\n"
#define IDS_SUMMARY_LAST_ERROR 3215      // "Last encountered error: %s\n"
#define IDS_SUMMARY_SETUP 3216           // "- Setup:"
#define IDS_UNINSTALL_TITLE 3601
#define IDS_OLD_GENERATION_NOT_REMOVED 22000
#define IDS_ASK_REMOVE_OLD_GENERATION 22007
#define IDS_OTHER_ANTIVIRUS_FOUND 22008
#define IDS_OTHER_ANTIVIRUS_CONFIRM 22009
