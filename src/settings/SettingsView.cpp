/*
 * Holds the settings window's layout: a splitter with the sidebar column (page list and Quit) on
 * the left and one page area on the right. `m_entries` maps sidebar rows to tab identifiers, and
 * `m_selectedTab` is a row position, not an enum value. Each change of the current row removes the
 * old page and builds the new one through `makePage`. A language change retitles the rows in
 * place. The optional initial identifier is applied on the first show, after the General page has
 * already been built in the constructor.
 */
#include "settings/SettingsView.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QSplitter>
#include <QVBoxLayout>

#include "base/LocalizationManager.h"
#include "settings/AboutSettingsView.h"
#include "settings/DeveloperSettingsView.h"
#include "settings/GeneralSettingsView.h"
#include "settings/LexiconsSettingsView.h"
#include "settings/PermissionsSettingsView.h"
#include "settings/SettingsContext.h"
#include "ui/Fonts.h"
#include "ui/SidebarTileLabelStyle.h"
#include "ui/Symbols.h"
#include "ui/VandrelSecondaryButtonStyle.h"

namespace vandrel {

// The trailing return covers values outside the listed enumerators.
std::string SettingsView::rawValue(TabID tab) {
    switch (tab) {
        case TabID::general:
            return "general";
        case TabID::lexicons:
            return "lexicons";
        case TabID::permissions:
            return "permissions";
        case TabID::developer:
            return "developer";
        case TabID::about:
            return "about";
    }
    return "general";
}

// Compares against each identifier in turn. For example, "about" gives `TabID::about`, while
// "About" or "" gives no tab.
std::optional<SettingsView::TabID> SettingsView::tabID(const std::string& raw) {
    for (TabID tab : {TabID::general, TabID::lexicons, TabID::permissions, TabID::developer, TabID::about})
        if (rawValue(tab) == raw) return tab;
    return std::nullopt;
}

// The list order sets the row positions: general 0, lexicons 1, permissions 2, about 3, and in
// debug builds developer 4. This order differs from the enum's order.
std::vector<SettingsView::SidebarEntry> SettingsView::sidebarEntries(const LocalizationManager& lm) {
    const auto bundle = lm.bundle();
    std::vector<SidebarEntry> entries{
        {TabID::general, bundle->localizedString("General"), std::string(symbolName("gearshape"))},
        {TabID::lexicons, bundle->localizedString("Lexicons"), std::string(symbolName("text.book.closed"))},
        {TabID::permissions, bundle->localizedString("Permissions"), std::string(symbolName("lock.shield"))},
        {TabID::about, bundle->localizedString("About"), std::string(symbolName("info.circle"))},
    };
#ifndef NDEBUG
    entries.push_back({TabID::developer, bundle->localizedString("Developer"), std::string(symbolName("hammer"))});
#endif
    return entries;
}

SettingsView::SettingsView(SettingsContext& context, std::optional<std::string> initialTabID, QWidget* parent)
    : QWidget(parent), m_context(context), m_initialTabID(std::move(initialTabID)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    layout->addWidget(split);

    // The sidebar's column ends in the way out: a desktop without a tray offers no Quit of its own.
    auto* sidebarColumn = new QWidget(split);
    sidebarColumn->setBackgroundRole(QPalette::Base);  // the list's own, down to the window's edge
    sidebarColumn->setAutoFillBackground(true);
    auto* sidebarLayout = new QVBoxLayout(sidebarColumn);
    sidebarLayout->setContentsMargins(0, 0, 0, 0);
    sidebarLayout->setSpacing(0);
    m_sidebar = new QListWidget(sidebarColumn);
    sidebarLayout->addWidget(m_sidebar, 1);
    auto* quitRow = new QHBoxLayout;
    quitRow->setContentsMargins(kQuitMargin, kQuitMargin, kQuitMargin, kQuitMargin);
    m_quitButton = new VandrelSecondaryButtonStyle(QString(), sidebarColumn);
    quitRow->addWidget(m_quitButton);
    sidebarLayout->addLayout(quitRow);
    // Quitting from here goes the way the tray's Quit goes.
    connect(m_quitButton, &QPushButton::clicked, this, [] { QCoreApplication::quit(); });
    m_sidebar->setItemDelegate(new SidebarTileLabelStyle(m_sidebar));
    m_sidebar->setFont(monoFont(TextStyle::body));
    m_sidebar->setSelectionMode(QAbstractItemView::SingleSelection);
    m_sidebar->setMinimumWidth(kSidebarMinWidth);
    m_sidebar->setMaximumWidth(kSidebarMaxWidth);
    sidebarColumn->setMaximumWidth(kSidebarMaxWidth);
    m_sidebar->setFrameShape(QFrame::NoFrame);

    auto* detail = new QWidget(split);
    m_pageArea = new QVBoxLayout(detail);
    m_pageArea->setContentsMargins(0, 0, 0, 0);
    // The page side takes all extra width. The sidebar starts at its ideal width within its
    // minimum and maximum.
    split->setStretchFactor(1, 1);
    split->setSizes({kSidebarIdealWidth, 1});

    fillSidebar();
    // The first page is built directly, before the selection signal is connected, so it is built
    // exactly once.
    m_sidebar->setCurrentRow(0);
    showSelectedPage();
    connect(m_sidebar, &QListWidget::currentRowChanged, this, [this](int row) {
        // A negative row comes from an emptied list. The same row as before would only rebuild the
        // page that is already shown.
        if (row < 0 || row == m_selectedTab) return;
        m_selectedTab = row;
        showSelectedPage();
    });
    // The titles follow the language at once; the pages follow it by themselves.
    m_languageConnection = m_context.localization.changed.connect([this] { fillSidebar(); });
}

SettingsView::~SettingsView() = default;

// Rebuilds the rows only when their number changes. Otherwise it retitles them in place, so the
// selection and the page survive a language change.
void SettingsView::fillSidebar() {
    m_entries = sidebarEntries(m_context.localization);
    m_quitButton->setText(QString::fromStdString(m_context.localization.bundle()->localizedString("Quit Vandrel")));
    // With the list's signals blocked, clearing and re-selecting rows never reaches the
    // page-building handler.
    const QSignalBlocker quiet(m_sidebar);
    if (m_sidebar->count() != static_cast<int>(m_entries.size())) {
        m_sidebar->clear();
        for (std::size_t i = 0; i < m_entries.size(); ++i) m_sidebar->addItem(QString());
    }
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        QListWidgetItem* item = m_sidebar->item(static_cast<int>(i));
        item->setText(QString::fromStdString(m_entries[i].title));
        item->setData(SidebarTileLabelStyle::SymbolNameRole, QString::fromStdString(m_entries[i].symbol));
    }
    // Restores the highlight on the selected row, which a clear would have dropped.
    m_sidebar->setCurrentRow(m_selectedTab);
}

void SettingsView::setSelectedTab(int position) {
    // Positions outside the listed entries are ignored. The same position as now changes nothing,
    // because the row handler skips it.
    if (position < 0 || position >= static_cast<int>(m_entries.size())) return;
    m_sidebar->setCurrentRow(position);  // builds the page through the selection signal
}

SettingsView::TabID SettingsView::selectedTabID() const { return m_entries.at(m_selectedTab).tab; }

void SettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Applied once. For example, "permissions" finds entry 2 and selects it, while "developer" in
    // a release build finds no entry and leaves General shown.
    if (m_initialTabApplied) return;
    m_initialTabApplied = true;
    const auto tab = m_initialTabID ? tabID(*m_initialTabID) : std::nullopt;
    if (!tab) return;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].tab == *tab) {
            setSelectedTab(static_cast<int>(i));
            return;
        }
    }
}

// The page has no parent when made. Whoever adds it to a layout takes it over.
std::unique_ptr<QWidget> SettingsView::makePage(TabID tab) {
    switch (tab) {
        case TabID::permissions:
            return std::make_unique<PermissionsSettingsView>(m_context);
        case TabID::about:
            return std::make_unique<AboutSettingsView>(m_context);
        case TabID::general:
            return std::make_unique<GeneralSettingsView>(m_context);
        case TabID::lexicons:
            return std::make_unique<LexiconsSettingsView>(m_context);
        case TabID::developer:
            return std::make_unique<DeveloperSettingsView>(m_context);
    }
    return nullptr;
}

void SettingsView::showSelectedPage() {
    if (m_page) {
        m_pageArea->removeWidget(m_page);
        m_page->hide();
        m_page->deleteLater();  // its own work may still be on the stack
    }
    // Ownership passes to the page area, whose widget becomes the page's parent once the page is
    // added.
    m_page = makePage(selectedTabID()).release();
    m_pageArea->addWidget(m_page);
    // From the sidebar Tab goes into the page; Quit is the last stop, after the page's own controls.
    QWidget* last = m_page;
    // Walks the focus chain while it stays inside the page, keeping the page's last focusable
    // descendant. Quit then follows that descendant. A page with no such descendant leaves `last`
    // as the page itself.
    for (QWidget* w = m_page->nextInFocusChain(); m_page->isAncestorOf(w); w = w->nextInFocusChain()) last = w;
    QWidget::setTabOrder(last, m_quitButton);
    if (isVisible()) m_page->show();  // at once, so the page reads its state now, not on a later turn
}

}  // namespace vandrel
