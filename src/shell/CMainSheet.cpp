#include "shell/CMainSheet.h"

#include "pages/CMainNetstat.h"
#include "pages/CMainNetwork.h"
#include "pages/CMainProcess.h"
#include "pages/CMainRegistry.h"

namespace vellox {

CMainSheet::CMainSheet(KeyStore& store, Prompter& prompter, QWidget* parent)
    : QStackedWidget(parent),
      network_(new CMainNetwork(this)),
      registry_(new CMainRegistry(store, prompter, this)),
      process_(new CMainProcess(this, &prompter)),
      netstat_(new CMainNetstat(this, &prompter)) {
    // The order gives the page indices used everywhere.
    addWidget(network_);
    addWidget(registry_);
    addWidget(process_);
    addWidget(netstat_);
    // What the guard took without asking is told where the attacks are.
    registry_->SetLogLine([this](const QString& line) { network_->AddLine(line); });
}

// Gives null for an index outside the stack, as widget() does.
CMainPage* CMainSheet::Page(int index) const { return qobject_cast<CMainPage*>(widget(index)); }

// An unknown index changes nothing. OnActivate runs after the switch, and also when the page was
// already in front.
void CMainSheet::SetActivePage(int index) {
    CMainPage* page = Page(index);
    if (page == nullptr) return;
    setCurrentIndex(index);
    page->OnActivate();
}

}  // namespace vellox
