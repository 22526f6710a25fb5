// Every modal or system-touching service of the program goes through one
// Services object: message boxes, the skinned Yes/No question, file and folder
// dialogs, opening files and addresses, shut-down and the splash delay.
//
// The program installs the window implementation at start-up (it derives from
// SystemServices and shows real dialogs); the command line and the engine run
// on SystemServices, which has no windows; tests install a FakeServices that
// records every call and answers as the test says. No caller creates a dialog
// or starts a program for these purposes any other way.
//
// Text is UTF-8 throughout. All calls are made on the user-interface thread.
#pragma once

#include <string>
#include <vector>

namespace reel {

// A file-open dialog request. `filter` uses the "|"-separated form
// "All files (*.*)|*.*|MP3 files(*.mp3)|*.mp3||"; implementations convert it.
struct FileDialogRequest {
    std::string title;
    std::string filter;
    std::string startFolder;
    bool multiple = false;
};

class Services {
public:
    virtual ~Services() = default;

    // Plain message box with an OK button.
    virtual void ShowMessage(const std::string& text) = 0;
    // A report that has a file with the whole story (a run's log): the
    // message with a button that opens the file. Without one, the message.
    virtual void ShowReport(const std::string& text, const std::string& file) {
        (void)file;
        ShowMessage(text);
    }
    // The skinned Yes/No question; `kind` 0..4 picks its icon.
    // Returns 1 for Yes, 2 for No and for closing the box.
    virtual int AskYesNo(const std::string& text, int kind = 0) = 0;
    // File-open dialog: full paths of the chosen files in the order given,
    // empty when cancelled.
    virtual std::vector<std::string> OpenFiles(const FileDialogRequest& request) = 0;
    // Folder picker; the chosen folder, or "" when cancelled.
    virtual std::string PickFolder(const std::string& title, const std::string& startFolder) = 0;
    // Opens a file or folder with the desktop's default application.
    virtual bool OpenPath(const std::string& path) = 0;
    // Opens an address in the web browser.
    virtual bool OpenUrl(const std::string& url) = 0;
    // A message with a Cancel button that counts down from `seconds`; the
    // last "%1" in `text` shows the seconds left. True when the count ran out, false when
    // the user cancelled.
    virtual bool CountDown(const std::string& text, int seconds) = 0;
    // Closes an AskYesNo that is still open, as No: its question no longer
    // applies. Nothing when none is open.
    virtual void DismissQuestion() = 0;
    // Asks the system to power off. True when the request was accepted;
    // false with `reason` set when it was refused or could not be made.
    virtual bool ShutDown(std::string& reason) = 0;
    // Keeps the splash picture up for `ms` milliseconds.
    virtual void SplashDelay(int ms) = 0;
};

// The installed services; SystemServices until something else is installed.
Services& GetServices();
// Installs `services` (not owned); nullptr restores the default.
void SetServices(Services* services);

}  // namespace reel
