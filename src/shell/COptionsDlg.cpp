#include "shell/COptionsDlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "shell/CGeneralPage.h"
#include "shell/CMonitorPage.h"
#include "shell/OptionsRules.h"
#include "shell/ScreenFit.h"

namespace vellox {

namespace {

// A page that scrolls only where the screen is too small for it: it asks for
// the whole page, which a plain scroll area would cut to a few lines.
class PageScroller : public QScrollArea {
  public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override {
        const int frame = 2 * frameWidth();
        return widget() != nullptr ? widget()->sizeHint() + QSize(frame, frame)
                                   : QScrollArea::sizeHint();
    }
};

}  // namespace

COptionsDlg::COptionsDlg(const OptionsServices& services, QWidget* owner)
    : QDialog(owner), settings_(*services.settings) {
    setWindowTitle(tr("Options"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("firstStartNote"));
    note_->setWordWrap(true);
    note_->hide();
    layout->addWidget(note_);
    tabs_ = new QTabWidget(this);
    general_ = new CGeneralPage(*services.settings, *services.prompter, *services.autostart,
                                services.workFolder);
    monitor_ = new CMonitorPage(*services.settings, *services.prompter, *services.adapters);
    // Each page scrolls where the screen is too small for it (a large scale
    // factor), so the buttons stay on the screen.
    for (QWidget* page : {static_cast<QWidget*>(general_), static_cast<QWidget*>(monitor_)}) {
        auto* scroller = new PageScroller(tabs_);
        scroller->setWidgetResizable(true);
        scroller->setFrameShape(QFrame::NoFrame);
        scroller->setWidget(page);
        tabs_->addTab(scroller, page->windowTitle());  // General 0, Monitor 1
    }
    layout->addWidget(tabs_);

    buttons_ = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
    ApplyButton()->setEnabled(false);
    layout->addWidget(buttons_);

    connect(OkButton(), &QPushButton::clicked, this, &COptionsDlg::OnOk);
    connect(ApplyButton(), &QPushButton::clicked, this, &COptionsDlg::OnApply);
    connect(CancelButton(), &QPushButton::clicked, this, &QDialog::reject);
    connect(tabs_, &QTabWidget::currentChanged, this, &COptionsDlg::OnPageShown);
    const auto markChanged = [this] { ApplyButton()->setEnabled(true); };
    connect(general_, &CGeneralPage::Changed, this, markChanged);
    connect(monitor_, &CMonitorPage::Changed, this, markChanged);
}

void COptionsDlg::ShowFirstStartNote() {
    note_->setText(
        tr("Choose the network adapter that connects this computer to the network: "
           "Vellox watches it for attacks."));
    note_->show();
}

// isHidden looks at the note's own state, so the text is returned even before the dialog itself is
// on screen.
QString COptionsDlg::NoteText() const { return note_->isHidden() ? QString() : note_->text(); }

QPushButton* COptionsDlg::OkButton() const { return buttons_->button(QDialogButtonBox::Ok); }
QPushButton* COptionsDlg::CancelButton() const {
    return buttons_->button(QDialogButtonBox::Cancel);
}
QPushButton* COptionsDlg::ApplyButton() const { return buttons_->button(QDialogButtonBox::Apply); }

int COptionsDlg::CurrentPage() const { return tabs_->currentIndex(); }
void COptionsDlg::SetCurrentPage(int index) { tabs_->setCurrentIndex(index); }

void COptionsDlg::Open() {
    if (opened_) return;
    // Set before the tab is chosen, because OnPageShown ignores tab changes until then.
    opened_ = true;
    tabs_->setCurrentIndex(FirstOptionsPage(settings_));
    // Called directly because currentChanged is not emitted when the wanted tab is already the
    // current one.
    OnPageShown(tabs_->currentIndex());
}

int COptionsDlg::Run() {
    Open();
    return exec();
}

void COptionsDlg::OnPageShown(int index) {
    if (!opened_) return;  // the pages being added, not shown
    if (index == kGeneralPageIndex) general_->Initialise();
    if (index == kMonitorPageIndex) monitor_->Initialise();
    GrowToPages();
}

void COptionsDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    GrowToPages();
}

void COptionsDlg::GrowToPages() {
    if (!isVisible()) return;
    layout()->activate();
    QSize wanted = size().expandedTo(sizeHint());
    // The wrapped note above the pages takes lines of its own.
    if (layout()->hasHeightForWidth()) {
        wanted.setHeight(std::max(wanted.height(), layout()->totalHeightForWidth(wanted.width())));
    }
    if (wanted == size()) return;
    resize(wanted);
    FitToScreen(*this);
}

bool COptionsDlg::SavePages() {
    // A refusal after the General page was written would leave half the
    // change stored: every page is checked before any is saved.
    const auto show = [this](int index) {
        return [this, index] { tabs_->setCurrentIndex(index); };
    };
    if (!general_->Validate(show(kGeneralPageIndex))) return false;
    if (!monitor_->Validate(show(kMonitorPageIndex))) return false;
    general_->Save();
    if (monitor_->Save()) return true;
    tabs_->setCurrentIndex(kMonitorPageIndex);
    return false;
}

void COptionsDlg::OnOk() {
    // A refused adapter keeps the sheet open on the Monitor page, so that a
    // choice can be made there (or the sheet cancelled).
    if (!SavePages()) return;
    WriteLastActivePage(settings_, tabs_->currentIndex());
    accept();
}

void COptionsDlg::OnApply() {
    // Apply stays on until every page is saved.
    if (SavePages()) ApplyButton()->setEnabled(false);
}

}  // namespace vellox
