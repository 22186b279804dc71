#pragma once
// The Netstat page of the main sheet. Its list is empty for now.
#include "pages/CTreeListPage.h"

namespace vellox {

class CMainNetstat : public CTreeListPage {
    Q_OBJECT
  public:
    explicit CMainNetstat(QWidget* parent = nullptr);

    // Reloads the connection table with host names resolved or not and with
    // every connection or the established ones only.
    void Reload(bool resolveHostNames, bool establishedOnly) {
        (void)resolveHostNames;
        (void)establishedOnly;
    }
};

}  // namespace vellox
