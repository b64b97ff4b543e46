#pragma once

#include "registry/RunLoop.h"

#include <string>

// The workspace of the platform model as far as an application asks it about itself: which application
// is frontmost, this application's windows and which of them is key, and the main thread's queue, on
// which window work runs. Tests run the main queue themselves. Process-wide and thread-safe.
namespace platform::host {

// The frontmost application's bundle identifier; empty when none is.
std::string frontmostApplication();
void setFrontmostApplication(const std::string& bundleIdentifier);
// This application's bundle identifier (the workspace compares the frontmost one with it).
std::string ownBundleIdentifier();
void setOwnBundleIdentifier(const std::string& bundleIdentifier);

// This application's windows, in window-list order; -1 when it has none or none is key.
int ownWindowCount();
void setOwnWindowCount(int count);
int keyWindow();
void makeKeyWindow(int window);
// The window now in front of the others, -1 when none has been brought there.
int frontWindow();
void orderFront(int window);
// Makes this application frontmost, ignoring other applications; counted.
void activateIgnoringOtherApps();
int activations();

// The main thread's queue.
RunLoop& mainQueue();

} // namespace platform::host
