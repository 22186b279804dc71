/*
 * Builds the settings page for the adapter, safe ports, monitor switches and event outputs, and
 * moves their values between the widgets and the settings store. The constructor only creates and
 * wires the widgets; Initialise fills them once, and until then Validate and Save succeed without
 * doing anything. User edits are announced through Changed and stay in the widgets until Save
 * writes them. Validate should run before Save, as it is the step that checks the port rows and
 * sends the user to the wrong entry.
 */
#include "shell/CMonitorPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include "pages/Commands.h"
#include "platform/ProfileNames.h"
#include "platform/Prompter.h"
#include "shell/AdapterSource.h"
#include "shell/OptionsRules.h"
#include "shell/SafePortEditor.h"
#include "shell/StringTable.h"

namespace vellox {

// The stored adapter is read here but matched against the adapters present only in Initialise,
// which fills the list.
CMonitorPage::CMonitorPage(SettingsStore& settings, Prompter& prompter, AdapterSource& adapters,
                           QWidget* parent)
    : QWidget(parent),
      settings_(settings),
      prompter_(prompter),
      adapters_(adapters),
      adapterText_(ReadStoredAdapter(settings)) {
    setObjectName(QStringLiteral("dialog158"));
    setWindowTitle(tr("Monitor"));
    auto* layout = new QVBoxLayout(this);

    auto* adapterGroup = new QGroupBox(tr("Adapter settings"), this);
    auto* adapterRow = new QHBoxLayout(adapterGroup);
    adapterRow->addWidget(new QLabel(tr("Current adapter:"), adapterGroup));
    adapterBox_ = new QComboBox(adapterGroup);
    adapterBox_->setObjectName(QStringLiteral("combo1010"));
    adapterBox_->setEditable(false);
    // Sizes the box for about 24 characters instead of its longest entry, so a long adapter name
    // can't widen the page.
    adapterBox_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    adapterBox_->setMinimumContentsLength(24);
    adapterRow->addWidget(adapterBox_, 1);
    layout->addWidget(adapterGroup);

    auto* middle = new QHBoxLayout;
    auto* portGroup = new QGroupBox(tr("Safe ports"), this);
    auto* portLayout = new QVBoxLayout(portGroup);
    ports_ = new SafePortEditor(prompter_, portGroup);
    // The detection settings hold one port fewer than the profile's list.
    ports_->SetMaxRows(profile::kSafeportCount - 1);
    portLayout->addWidget(ports_);
    middle->addWidget(portGroup, 1);

    auto* activate = new QGroupBox(tr("Activate"), this);
    auto* switches = new QVBoxLayout(activate);
    noAnswer_ = new QCheckBox(tr("Don't send answer to hacker"), activate);
    noAnswer_->setObjectName(QStringLiteral("check1047"));
    registryMonitor_ = new QCheckBox(tr("Enable registry monitor"), activate);
    registryMonitor_->setObjectName(QStringLiteral("check1044"));
    networkMonitor_ = new QCheckBox(tr("Enable network monitor"), activate);
    networkMonitor_->setObjectName(QStringLiteral("check1045"));
    // Hidden, yet still loaded by Initialise and written by Save, so the stored value passes
    // through unchanged.
    networkMonitor_->setVisible(false);
    switches->addWidget(noAnswer_);
    switches->addWidget(registryMonitor_);
    switches->addWidget(networkMonitor_);
    // At most this many reports of one attack type a second; a flood beyond
    // it is summed up once a second.
    auto* limitRow = new QHBoxLayout;
    limitRow->addWidget(new QLabel(tr("Reports a second per attack:"), activate));
    reportLimit_ = new QSpinBox(activate);
    reportLimit_->setObjectName(QStringLiteral("reportLimit"));
    reportLimit_->setRange(0, 100000);
    // A spin box shows its special text at the minimum of its range, so 0 reads "No limit" and 1
    // is the smallest real limit.
    reportLimit_->setSpecialValueText(tr("No limit"));
    limitRow->addWidget(reportLimit_);
    switches->addLayout(limitRow);
    switches->addStretch(1);
    middle->addWidget(activate);
    layout->addLayout(middle, 1);

    // Machine-readable copies of every event. The capture process opens them
    // when it starts, so a change waits for the next start.
    auto* outputs = new QGroupBox(tr("Event outputs"), this);
    auto* outputRows = new QVBoxLayout(outputs);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(new QLabel(tr("Also write events to"), outputs));
    eventFile_ = new QLineEdit(outputs);
    eventFile_->setObjectName(QStringLiteral("editEventFile"));
    eventFile_->setPlaceholderText(tr("a file of JSON lines"));
    fileRow->addWidget(eventFile_, 1);
    outputRows->addLayout(fileRow);
    eventSyslog_ = new QCheckBox(tr("Send events to the system log"), outputs);
    eventSyslog_->setObjectName(QStringLiteral("checkEventSyslog"));
    outputRows->addWidget(eventSyslog_);
    outputsNote_ = new QLabel(tr("These two take effect when Vellox next starts."), outputs);
    outputsNote_->setObjectName(QStringLiteral("eventOutputsNote"));
    outputsNote_->setWordWrap(true);
    outputRows->addWidget(outputsNote_);
    layout->addWidget(outputs);
    // textEdited and clicked fire for user actions, not for setText or setChecked, so Initialise
    // can fill these widgets without announcing a change.
    connect(eventFile_, &QLineEdit::textEdited, this, &CMonitorPage::Changed);
    connect(eventSyslog_, &QCheckBox::clicked, this, &CMonitorPage::Changed);

    for (QCheckBox* box : {noAnswer_, registryMonitor_, networkMonitor_}) {
        connect(box, &QCheckBox::clicked, this, &CMonitorPage::Changed);
    }
    connect(ports_, &SafePortEditor::Changed, this, &CMonitorPage::Changed);
    // Unlike clicked, valueChanged also fires when code sets the value, which is why Initialise
    // blocks this box's signals while filling it.
    connect(reportLimit_, &QSpinBox::valueChanged, this, &CMonitorPage::Changed);
}

void CMonitorPage::Initialise() {
    // A second run would add every adapter to the box again, connect its signal twice and
    // overwrite edits not yet saved.
    if (initialised_) return;
    const MonitorSettings values = ReadMonitorSettings(settings_);
    registryMonitor_->setChecked(values.registryMonitor);
    networkMonitor_->setChecked(values.networkMonitor);
    noAnswer_->setChecked(values.noAnswer);
    eventFile_->setText(QString::fromStdString(values.eventFile));
    eventSyslog_->setChecked(values.eventSyslog);
    {
        const QSignalBlocker quiet(reportLimit_);  // showing the value is no change
        reportLimit_->setValue(values.reportLimit);
    }

    const std::vector<std::string> entries = AdapterEntries(adapters_);
    for (const std::string& entry : entries) adapterBox_->addItem(QString::fromStdString(entry));
    const int stored = StoredAdapterEntry(entries, adapterText_, adapters_);
    // Adding the first entry to an empty combo box selects it by itself. Setting the index here,
    // -1 included, replaces that with the stored choice or with no selection.
    adapterBox_->setCurrentIndex(stored);
    // Nothing selected: the page holds the empty text, so a save asks for a choice.
    if (stored < 0) adapterText_.clear();
    // Connected only after the list is filled. Earlier, the automatic selection of the first entry
    // would have run OnAdapterChosen, replacing the stored adapter text before it was matched and
    // emitting Changed.
    connect(adapterBox_, &QComboBox::currentIndexChanged, this, &CMonitorPage::OnAdapterChosen);

    ports_->SetRows(ReadSafePorts(settings_));

    adapterBox_->setToolTip(tr("Choose network adapter"));
    ports_->List()->setToolTip(tr("Enter safe ports here"));
    registryMonitor_->setToolTip(tr("Check registy for changes"));
    networkMonitor_->setToolTip(tr("Enable/Disable network monitor"));
    reportLimit_->setToolTip(tr("Reports of one attack type shown each second; 0 shows all"));
    initialised_ = true;
}

void CMonitorPage::OnAdapterChosen(int index) {
    // An index of -1 means no selection and is held as empty text, the same state Initialise
    // leaves when the stored adapter isn't found.
    adapterText_ = index < 0 ? std::string() : adapterBox_->itemText(index).toStdString();
    emit Changed();
}

// Checks the ports first, then the adapter, and stops at the first problem, so the user gets one
// message at a time. It writes no settings. The caller's showPage runs before the prompt, so that
// this page can be in view when the message appears, and the focus goes to the faulty control
// afterwards.
bool CMonitorPage::Validate(const std::function<void()>& showPage) {
    // A page that was never filled has no edits to check, and its blank widgets must not hold up
    // the other settings.
    if (!initialised_) return true;
    const std::vector<std::string> rows = ports_->Rows();
    // The result is a row index, so 0 means the first row is bad and only a negative value means
    // all rows passed.
    if (const int bad = InvalidSafePortRow(rows); bad >= 0) {
        showPage();
        prompter_.Show(SafePortRowMessage(bad, rows[bad]), LoadString(kStrAppTitle).toStdString(),
                       PromptButtons::Ok, PromptIcon::Warning);
        ports_->List()->setCurrentRow(bad);
        ports_->List()->setFocus();
        return false;
    }
    // With no adapter at all there is nothing to choose: the rest is still saved.
    if (adapterBox_->count() > 0 && !adapters_.IsValidAdapter(adapterText_)) {
        showPage();
        prompter_.Show("Please choice adapter first.", LoadString(kStrAppTitle).toStdString(),
                       PromptButtons::Ok, PromptIcon::None);
        adapterBox_->setFocus();
        return false;
    }
    return true;
}

bool CMonitorPage::Save() {
    // Without this, a page that was never filled would write its blank widgets over the stored
    // settings.
    if (!initialised_) return true;
    MonitorSettings values;
    values.registryMonitor = registryMonitor_->isChecked();
    values.networkMonitor = networkMonitor_->isChecked();
    values.noAnswer = noAnswer_->isChecked();
    // Spaces around the path are dropped, and a field holding only spaces is saved as empty.
    values.eventFile = eventFile_->text().trimmed().toStdString();
    values.eventSyslog = eventSyslog_->isChecked();
    values.reportLimit = reportLimit_->value();
    // The port rows go in as they stand, relying on Validate for their check. The adapter travels
    // as adapterText_, not as an index, so it doesn't depend on the order of the list.
    if (SaveMonitorSettings(values, ports_->Rows(), adapterText_, settings_, adapters_)) {
        return true;
    }
    // Validate lets an empty adapter list pass, so that case can get as far as this call. The
    // prompt tells the user that only the adapter is missing, and the false result lets the caller
    // know the save was incomplete.
    prompter_.Show(
        "Please choice adapter first.\nNo network adapter was found; the other settings were "
        "saved.",
        LoadString(kStrAppTitle).toStdString(), PromptButtons::Ok, PromptIcon::None);
    return false;
}

}  // namespace vellox
