// The program entry of the desktop program.
#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "joblist/saved_list.h"
#include "platform/locale.h"
#include "platform/process.h"
#include "presentation/numbers.h"
#include "shell/application_service.h"
#include "shell/copy_or_move.h"
#include "shell/main_window.h"
#include "shell/qt_bridge.h"
#include "shell/qt_translations.h"
#include "shell/shell_dialogs.h"
#include "toolkit/collation.h"
#include "toolkit/language.h"
#include "toolkit/launch_request.h"
#include "toolkit/regional.h"

namespace {

// True when some argument before "--" asks for the given information (help or version); after
// it every argument is a path.
bool HasArgument(int argc, char** argv, const char* longForm, const char* shortForm) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) return false;
        if (std::strcmp(argv[i], longForm) == 0 || std::strcmp(argv[i], shortForm) == 0) {
            return true;
        }
    }
    return false;
}

// The value of an environment variable, "" when it is unset.
std::string EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Prints the usage text in the interface language.
void PrintUsage(bool swedish) {
    std::fputs(sorvalen::PickText(
                   swedish,
                   "Användning: sorvalen [/SWEDISH | /ENGLISH] [/ALLOWSLEEP] [/LINES]\n"
                   "                [--copy | --move] [--to MAPP] [--run] [--] [SÖKVÄG...]\n"
                   "   eller: sorvalen --paste MAPP [--run]\n"
                   "Kopierar och flyttar filer i en lista av jobb. Givna filer och mappar läggs "
                   "till\nlistan när fönstret har öppnats, som med \"+ Fil(er)\" och \"+ "
                   "Mapp\". Är ett\nfönster redan öppet läggs de till i dess lista.\n"
                   "\n"
                   "  --copy                       lägg till som kopior utan att fråga\n"
                   "  --move                       lägg till som flyttar utan att fråga\n"
                   "  --to MAPP                    till MAPP utan att fråga efter målmappen\n"
                   "  --run                        kör listan när de har lagts till\n"
                   "  --paste MAPP                 lägg till filerna i urklippet till MAPP\n"
                   "  /SWEDISH, --swedish          svenskt gränssnitt\n"
                   "  /ENGLISH, --english          engelskt gränssnitt\n"
                   "  /ALLOWSLEEP, --allow-sleep   låt datorn gå i viloläge medan programmet är "
                   "öppet\n"
                   "  /LINES, --lines              rita ram- och skiljelinjer i fönstren\n"
                   "  -h, --help                   visa denna hjälp och avsluta\n"
                   "  -V, --version                visa versionen och avsluta\n",
                   "Usage: sorvalen [/SWEDISH | /ENGLISH] [/ALLOWSLEEP] [/LINES]\n"
                   "                [--copy | --move] [--to FOLDER] [--run] [--] [PATH...]\n"
                   "   or: sorvalen --paste FOLDER [--run]\n"
                   "Copies and moves files from a list of jobs. Files and folders given are "
                   "added\nto the list once the window is open, as with \"+ File(s)\" and "
                   "\"+ Folder\". With a\nwindow already open they are added to its list.\n"
                   "\n"
                   "  --copy                       add them as copies without asking\n"
                   "  --move                       add them as moves without asking\n"
                   "  --to FOLDER                  into FOLDER without asking for the destination\n"
                   "  --run                        run the list once they are added\n"
                   "  --paste FOLDER               add the files on the clipboard into FOLDER\n"
                   "  /SWEDISH, --swedish          Swedish user interface\n"
                   "  /ENGLISH, --english          English user interface\n"
                   "  /ALLOWSLEEP, --allow-sleep   let the computer sleep while the program is "
                   "open\n"
                   "  /LINES, --lines              draw frame and separator lines in the windows\n"
                   "  -h, --help                   show this help and exit\n"
                   "  -V, --version                show the version and exit\n"),
               stdout);
}

// Says why the command line was refused, on standard error.
void PrintLaunchError(bool swedish, sorvalen::LaunchError error, const std::string& name) {
    std::string text = "sorvalen: ";
    switch (error) {
        case sorvalen::LaunchError::CopyAndMove:
            text += sorvalen::PickText(swedish, "--copy och --move utesluter varandra",
                                       "--copy and --move exclude each other");
            break;
        case sorvalen::LaunchError::MissingFolder:
            text += name + sorvalen::PickText(swedish, " behöver en mapp", " needs a folder");
            break;
        case sorvalen::LaunchError::PasteWithPaths:
            text += sorvalen::PickText(swedish,
                                       "--paste tar filerna i urklippet, inga sökvägar, --copy, "
                                       "--move eller --to",
                                       "--paste takes the files on the clipboard, no paths, "
                                       "--copy, --move or --to");
            break;
        case sorvalen::LaunchError::None:
            break;
    }
    std::fputs((text + "\n").c_str(), stderr);
}

}  // namespace

int main(int argc, char** argv) {
    // Answered before any window exists, so they also work without a display.
    const bool help = HasArgument(argc, argv, "--help", "-h");
    if (help || HasArgument(argc, argv, "--version", "-V")) {
        sorvalen::SetCommandLineArguments(argc, argv);
        if (help) {
            PrintUsage(sorvalen::StartupRegional().swedish);
        } else {
            std::fputs("sorvalen " SORVALEN_VERSION "\n", stdout);
        }
        return 0;
    }

    QApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("sorvalen"));
    QCoreApplication::setApplicationVersion(QStringLiteral(SORVALEN_VERSION));
    // The desktop entry's name: Wayland compositors find the window's icon and menu entry by it.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.sorvalen.Sorvalen"));
    // Only the switches are looked for; other arguments, such as the files and folders the menu
    // entry passes, are left alone.
    sorvalen::SetCommandLineArguments(argc, argv);
    // The language, the separators and the order, decided once and passed to the windows.
    const sorvalen::Regional regional = sorvalen::StartupRegional();
    sorvalen::SetApplicationTitle(std::string("Sorvalen ") + SORVALEN_VERSION);
    // Qt's own texts (standard buttons, file dialogs) in Swedish too; English needs nothing.
    if (regional.swedish) sorvalen::InstallQtSwedish(application);
    sorvalen::LaunchError error = sorvalen::LaunchError::None;
    std::string switchName;
    const std::optional<sorvalen::LaunchRequest> request = sorvalen::ParseLaunchRequest(
        sorvalen::CommandLineArguments(), sorvalen::EncodePath(QDir::currentPath()), &error,
        &switchName);
    if (!request) {
        PrintLaunchError(regional.swedish, error, switchName);
        return 2;
    }

    // One window per session: a window already open takes the request, and this start ends.
    sorvalen::MainWindow* window = nullptr;
    sorvalen::ApplicationService service(QDBusConnection::sessionBus(),
                                         [&window](sorvalen::ReceivedLaunch launch) {
                                             if (window != nullptr) {
                                                 window->ReceiveLaunch(std::move(launch));
                                             }
                                         });
    if (!service.Claim() &&
        sorvalen::HandToRunningWindow(QDBusConnection::sessionBus(), *request)) {
        return 0;
    }

    sorvalen::QtShellDialogs dialogs(regional.swedish);
    sorvalen::MainWindowServices services;
    services.dialogs = &dialogs;
    services.regional = regional;
    services.savedListFile =
        sorvalen::SavedListFile(EnvironmentValue("XDG_STATE_HOME"), EnvironmentValue("HOME"));
    sorvalen::MainWindow mainWindow(services);
    window = &mainWindow;
    sorvalen::CopyOrMovePrompt copyOrMove(regional.swedish);
    dialogs.SetCopyOrMovePrompt(&copyOrMove);
    mainWindow.show();
    // Once the window is up: the list kept from the last session, then what the command line
    // asks (a file manager's "Open with" or action).
    QTimer::singleShot(0, &mainWindow, [&mainWindow, &request] {
        mainWindow.OfferSavedList();
        if (*request != sorvalen::LaunchRequest{}) mainWindow.ReceiveLaunch({*request, {}});
    });
    const int status = application.exec();
    window = nullptr;
    return status;
}
