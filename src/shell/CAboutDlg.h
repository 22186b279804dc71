#pragma once
// The About box: icon, title picture, name and version, owner, the legal
// notice and the link to the product's web page.
#include <QDialog>

namespace vellox {

class CHyperLink;
class Prompter;

class CAboutDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CAboutDlg(Prompter* prompter, QWidget* parent = nullptr);
    CHyperLink* Link() const { return link_; }

  private:
    CHyperLink* link_;
};

}  // namespace vellox
