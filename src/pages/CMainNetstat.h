#pragma once
// The Netstat page of the main sheet. Its list is empty for now.
#include <QTreeWidget>

#include "pages/CMainPage.h"

namespace vellox {

class CMainNetstat : public CMainPage {
    Q_OBJECT
public:
    explicit CMainNetstat(QWidget* parent = nullptr);

    QTreeWidget* List() const { return list_; }

    // Reloads the connection table with host names resolved or not and with
    // every connection or the established ones only.
    void Reload(bool resolveHostNames, bool establishedOnly) {
        (void)resolveHostNames;
        (void)establishedOnly;
    }

private:
    QTreeWidget* list_;
};

}  // namespace vellox
