// The program: one application object, the Qt front end as the screen, and the main dialog's
// modal run through CSplitJoinApp::InitInstance.
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <cstdio>
#include <cstdlib>

#include "app/command_line.h"
#include "app/desktop.h"
#include "app/split_join_app.h"
#include "res/version.h"
#include "window/qt/qt_screen.h"

// Constructed before main runs, so its constructor cannot count on a QApplication.
kelvora::CSplitJoinApp theApp;

namespace {

// A variable set to an empty string counts as not set.
bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Prints what the request has for the two streams.
void Report(const kelvora::StartRequest& request) {
  std::fputs(request.output.c_str(), stdout);
  std::fputs(request.errors.c_str(), stderr);
}

}  // namespace

int main(int argc, char* argv[]) {
  // Tested before QApplication is constructed, because that ends the process when it can reach no
  // display. QT_QPA_PLATFORM counts too, as it can select a platform that needs none, such as
  // offscreen.
  if (!IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY") && !IsSet("QT_QPA_PLATFORM")) {
    // --help and --version need no display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
      arguments << QFile::decodeName(argv[i]);
    }
    const kelvora::StartRequest request = kelvora::ParseCommandLine(arguments);
    if (request.exitCode) {
      Report(request);
      return *request.exitCode;
    }
    std::fputs(
        "Kelvora needs a display: neither DISPLAY nor WAYLAND_DISPLAY is set.\n"
        "Start it from a desktop session, or on a virtual screen with xvfb-run.\n",
        stderr);
    return 1;
  }
  QApplication application(argc, argv);
  QApplication::setApplicationVersion(
      QString::fromLatin1(kelvora::DottedVersion(kelvora::LoadVersionInfo().fileVersion)));
  // Qt has already taken out its own options, such as -platform, so the parser does not report
  // them as unknown.
  const kelvora::StartRequest request = kelvora::ParseCommandLine(QApplication::arguments());
  Report(request);
  if (request.exitCode) {
    return *request.exitCode;
  }
  theApp.m_startFile = request.file;
  if (kelvora::ShowStartErrorsInBox(isatty(STDERR_FILENO) != 0, request.errors)) {
    theApp.m_startErrors = request.errors;
  }
  // Comes before InitInstance so that the entry name and icons are in place when the windows
  // appear.
  kelvora::JoinDesktop();
  kelvora::CQtScreen screen;
  kelvora::AfxSetScreen(&screen);
  theApp.InitInstance();
  // `screen` is local to main while theApp outlives it, so the pointer is cleared before `screen`
  // is destroyed.
  kelvora::AfxSetScreen(nullptr);
  return 0;
}
