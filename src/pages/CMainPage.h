#pragma once
// A page of the main sheet: one list control that fills the page.
#include <QWidget>

namespace vellox {

class CMainPage : public QWidget {
    Q_OBJECT
  public:
    CMainPage(int listId, QWidget* parent = nullptr);

    // The page's list control; its object name is "list<id>".
    QWidget* ListControl() const { return list_; }
    int ListId() const { return listId_; }

    // Called by the sheet each time the page comes to the front.
    virtual void OnActivate() {}

  protected:
    // Puts the list into the page; called once by each page's constructor.
    void SetList(QWidget* list);

  private:
    int listId_;
    QWidget* list_ = nullptr;
};

}  // namespace vellox
