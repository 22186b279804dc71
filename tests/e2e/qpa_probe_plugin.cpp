// A platform plugin as anyone may name one through QT_QPA_PLATFORM_PLUGIN_PATH
// and QT_QPA_PLATFORM: code that Qt loads into the program before any of the
// program's own runs. When it is loaded it writes the process's capability
// lines to the file VELLOX_PROBE_RECORD names. It offers no platform, so
// the program then stops.
#include <QObject>
#include <QtPlugin>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

__attribute__((constructor)) void RecordRights() {
    const char* record = std::getenv("VELLOX_PROBE_RECORD");
    if (record == nullptr) return;
    std::ifstream status("/proc/self/status");
    std::ofstream out(record);
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Cap", 0) == 0) out << line << "\n";
    }
}

}  // namespace

class ProbePlatformPlugin : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface.5.3" FILE
                          "qpa_probe_plugin.json")
};

#include "qpa_probe_plugin.moc"
