#pragma once
// The main window's page container: one page in front at a time, its list
// filling the page, the pages switched by the folder tabs below.
#include <QStackedWidget>

namespace vellox {

class CMainNetwork;
class CMainRegistry;
class CMainProcess;
class CMainNetstat;
class CMainPage;
class KeyStore;
class Prompter;

class CMainSheet : public QStackedWidget {
    Q_OBJECT
  public:
    enum PageIndex : int { kNetwork = 0, kRegistry = 1, kProcess = 2, kNetstat = 3 };

    // The Registry page's monitor works on `store`; the Registry, Process
    // and Netstat pages ask and report through `prompter`.
    CMainSheet(KeyStore& store, Prompter& prompter, QWidget* parent = nullptr);

    CMainNetwork* Network() const { return network_; }
    CMainRegistry* Registry() const { return registry_; }
    CMainProcess* Process() const { return process_; }
    CMainNetstat* Netstat() const { return netstat_; }
    CMainPage* Page(int index) const;

    // Brings page `index` to the front (and lets it know).
    void SetActivePage(int index);
    int ActiveIndex() const { return currentIndex(); }

  private:
    CMainNetwork* network_;
    CMainRegistry* registry_;
    CMainProcess* process_;
    CMainNetstat* netstat_;
};

}  // namespace vellox
