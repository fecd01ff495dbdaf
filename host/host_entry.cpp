/*
 * Takes the host from process start to its exit code. hostMain copies the arguments, takes the
 * single-instance guard, starts Qt, finds the data folder, opens the window and runs the event
 * loop. A failed step shows a box and returns 1; a second instance tries to bring the first
 * forward and returns 0. Every return of hostMain releases the guard first. gQtStartFailure is set
 * only while QApplication is being built, so that a fatal Qt message can still end with the
 * planned text and exit code.
 */
#include "host/host_entry.h"

#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/platform/channels/encodable_value.h"
#include "host/single_instance_guard.h"

namespace yosk::host {
namespace {

const char* kBoxA =
    "YOSK ZUV is already running, but its window could not be brought to the foreground. The existing instance "
    "remains the only owner of this app data.";
const char* kBoxB =
    "YOSK ZUV is already using this app data in another session or is starting or closing. Close that instance "
    "before trying again.";
const char* kBoxC =
    "YOSK ZUV could not establish exclusive access to its app data. Close another instance or contact support.";
const char* kBoxD = "YOSK ZUV could not initialize Windows components.";
const char* kBoxE = "YOSK ZUV could not locate its application data.";
const char* kBoxF = "YOSK ZUV could not create its application window.";

// An empty variable counts as unset. QT_QPA_PLATFORM alone is enough, so a run with
// QT_QPA_PLATFORM=offscreen starts Qt without DISPLAY or WAYLAND_DISPLAY.
bool hasDisplay() {
  auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
  };
  return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

// A box needs a real screen; offscreen runs and runs without a display write
// to standard error instead.
bool canShowBoxes() {
  if (!qApp) return false;
  QString platform = QGuiApplication::platformName();
  return platform != "offscreen" && platform != "minimal";
}

void printBox(const std::string& text) { std::fprintf(stderr, "%s: %s\n", kProductName, text.c_str()); }

// On Linux ENXIO is 6, so box D ends with a blank line and "Windows error code: 6".
std::string errorBoxText(const std::string& text, unsigned code) {
  return text + "\n\nWindows error code: " + std::to_string(code);
}

void showBox(const std::string& text, bool error) {
  if (!canShowBoxes()) {
    printBox(text);
    return;
  }
  QMessageBox box(error ? QMessageBox::Critical : QMessageBox::Information, kProductName,
                  QString::fromStdString(text), QMessageBox::Ok);
  // exec runs its own event loop and blocks, so hostMain goes on to release the guard only once
  // the box is dismissed.
  box.exec();
}

// Qt ends the process (a fatal message, then abort) when no platform can
// start, as with a display that cannot be reached. While the application is
// being created, the start ends as planned instead: the box that was due
// (printed: there is no screen for it), or box D, and its exit code.
struct QtStartFailure {
  std::string text;
  int exitCode;
  SingleInstanceGuard* guard;
};
const QtStartFailure* gQtStartFailure = nullptr;
QtMessageHandler gQtMessages = nullptr;

void onQtMessageWhileStarting(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtFatalMsg || !gQtStartFailure) {
    if (gQtMessages) gQtMessages(type, context, message);
    return;
  }
  printBox(gQtStartFailure->text);
  // _Exit runs no destructors and no exit handlers, so the guard has to be released and stderr
  // flushed by hand first.
  gQtStartFailure->guard->Release();
  std::fflush(stderr);
  std::_Exit(gQtStartFailure->exitCode);
}

void createApplication(std::optional<QApplication>& app, int& argc, char** argv, const QtStartFailure& failure) {
  // failure is a temporary of the caller and lives only until this call has returned, so the
  // pointer is cleared again below.
  gQtStartFailure = &failure;
  gQtMessages = qInstallMessageHandler(onQtMessageWhileStarting);
  // QApplication keeps the reference to argc, so argc must outlive app; hostMain passes its own
  // parameter.
  app.emplace(argc, argv);
  qInstallMessageHandler(gQtMessages);
  gQtStartFailure = nullptr;
}

}  // namespace

void showErrorBox(const std::string& text, unsigned code) { showBox(errorBoxText(text, code), true); }

void showInformationBox(const std::string& text) { showBox(text, false); }

std::optional<std::filesystem::path> locateDataDirectory() {
  std::vector<char> buffer(32768, 0);
  ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  // readlink adds no terminator and cuts a long path silently. So the length n is used, and a
  // result that fills the buffer or comes within one byte of it counts as too long: 32766 bytes
  // pass, 32767 do not.
  if (n <= 0 || n >= 32767) {
    if (n >= 32767) errno = ENAMETOOLONG;
    return std::nullopt;
  }
  std::filesystem::path exe(std::string(buffer.data(), static_cast<std::size_t>(n)));
  return exe.parent_path() / "data";
}

EngineProject buildProjectPaths(const std::filesystem::path& dataFolder) {
  EngineProject project;
  project.assetsPath = dataFolder / "assets";
  project.aotLibraryPath = dataFolder / "libapp.so";
  return project;
}

std::vector<std::string> getCommandLineArguments(int argc, char** argv) {
  std::vector<std::string> out;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i] ? argv[i] : "";
    out.push_back(channels::isValidUtf8(a) ? a : std::string());
  }
  return out;
}

int hostMain(int argc, char** argv) {
  // Read before Qt takes its own options out of argv.
  std::vector<std::string> arguments = getCommandLineArguments(argc, argv);
  SingleInstanceGuard guard;
  switch (guard.Acquire(kInstanceKey)) {
    case SingleInstanceResult::alreadyRunning: {
      ActivationOutcome outcome = guard.ActivateExisting();
      if (outcome != ActivationOutcome::activated) {
        const char* text = outcome == ActivationOutcome::windowNotForegrounded ? kBoxA : kBoxB;
        std::optional<QApplication> app;
        // Should Qt fail to start, the same text is printed and the exit code stays 0.
        if (hasDisplay()) createApplication(app, argc, argv, {text, 0, &guard});
        showInformationBox(text);
      }
      guard.Release();
      return 0;
    }
    case SingleInstanceResult::failed: {
      const auto code = static_cast<unsigned>(guard.lastError());
      std::optional<QApplication> app;
      if (hasDisplay()) createApplication(app, argc, argv, {errorBoxText(kBoxC, code), 1, &guard});
      showErrorBox(kBoxC, code);
      guard.Release();
      return 1;
    }
    case SingleInstanceResult::acquired:
      break;
  }

  // Without any display Qt cannot start at all.
  if (!hasDisplay()) {
    showErrorBox(kBoxD, ENXIO);
    guard.Release();
    return 1;
  }
  std::optional<QApplication> app;
  createApplication(app, argc, argv, {errorBoxText(kBoxD, ENXIO), 1, &guard});
  QApplication::setApplicationName(kProductName);
  // Qt no longer quits by itself when the last window closes; exec below returns only on an
  // explicit quit or exit.
  QApplication::setQuitOnLastWindowClosed(false);

  auto dataFolder = locateDataDirectory();
  if (!dataFolder) {
    showErrorBox(kBoxE, static_cast<unsigned>(errno));
    guard.Release();
    return 1;
  }
  EngineProject project = buildProjectPaths(*dataFolder);
  project.entrypointArguments = std::move(arguments);

  // Lives outside the block because the window is destroyed at the block's end, before the guard
  // is released; otherwise a new instance could acquire the guard while this window is still being
  // torn down.
  int exitCode = 0;
  {
    AppWindow window(std::move(project));
    window.SetInstancePropertyName(guard.propertyName());
    if (!window.Create(kProductName, QPoint(10, 10), QSize(1280, 720))) {
      showErrorBox(kBoxF, static_cast<unsigned>(window.lastError()));
      exitCode = 1;
    } else {
      window.SetQuitOnClose(true);
      exitCode = QApplication::exec();
    }
  }
  guard.Release();
  return exitCode;
}

}  // namespace yosk::host
