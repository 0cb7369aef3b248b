// Identifiers of the texts in the string tables (ui/resources).
#pragma once

#define IDS_SETUP_TITLE_FMT 2150     // "%s Setup"
#define IDS_QUESTION_TITLE 2200
#define IDS_ASK_RESTART 2202
#define IDS_ASK_REBOOT_PENDING 2205
#define IDS_ERROR_TITLE 2250
#define IDS_DOWNLOADING_FILE 2600  // "Downloading file:"
#define IDS_FILE_DOWNLOADED 2601   // "File downloaded:"
#define IDS_CANNOT_CONNECT 2617    // "Error: Cannot connect to server."
#define IDS_CONNECTION_RETRY 2618  // "Connection terminated, retrying..."
#define IDS_HTTP_ERROR 2619        // "Error: HTTP server returned error  "
#define IDS_SAVING_PACKAGE 2699  // "Saving package, this may take a while..."
#define IDS_UNKNOWN_ERROR 2800
#define IDS_UNINSTALL_TITLE 3601
