#include "macos/dashboard/dashboard_window_view.h"

#include "macos/app/companion_app_model.h"
#include "macos/app/status_texts.h"
#include "macos/app/text_utils.h"
#include "macos/components/activity_spinner.h"
#include "macos/components/after_first_frame.h"
#include "macos/components/companion_palette.h"
#include "macos/onboarding/guided_onboarding_view.h"
#include "macos/onboarding/pairing_overlay.h"
#include "macos/components/symbol_icon.h"
#include "macos/components/view_support.h"
#include "macos/dashboard/client_editor_sheet.h"
#include "macos/dashboard/companion_bootstrap_view.h"
#include "macos/dashboard/companion_status_banner.h"
#include "macos/dashboard/dashboard_symbols.h"
#include "macos/dashboard/dashboard_texts.h"
#include "macos/dashboard/operational_dashboard_view.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsBlurEffect>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>

namespace vc::macos::dashboard {

using app::CompanionAppModel;
using components::CompanionPalette;
using components::SymbolIcon;

namespace {

constexpr int kColumnMaxWidth = 1120;

QToolButton* toolbarButton(const char* name) {
  auto* button = new QToolButton;
  button->setObjectName(QString::fromLatin1(name));
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->setFocusPolicy(Qt::StrongFocus);
  button->setIconSize({16, 16});
  return button;
}

}  // namespace

DashboardWindowView::DashboardWindowView(CompanionAppModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
  setObjectName(QStringLiteral("dashboardWindow"));
  setWindowTitle(texts::windowTitle());
  auto* layout = components::vstack(this, 0);
  layout->addWidget(makeToolbar());

  m_contentHost = new QWidget;
  m_contentHost->setObjectName(QStringLiteral("contentHost"));
  auto* hostLayout = components::vstack(m_contentHost, 0);
  m_content = new QStackedWidget;
  m_content->setObjectName(QStringLiteral("windowContent"));
  m_bootstrapHolder = new QWidget;
  auto* holder = components::vstack(m_bootstrapHolder, 0);
  holder->setContentsMargins(32, 32, 32, 32);
  holder->addWidget(new CompanionBootstrapView);
  m_content->addWidget(m_bootstrapHolder);
  // The page behind the start-up screen and the pairing popup are built once
  // the first frame is painted, or as soon as a state needs them: the first
  // window comes up sooner.
  hostLayout->addWidget(m_content);
  layout->addWidget(m_contentHost, 1);

  m_contentHost->installEventFilter(this);
  // While the popup is up the page behind it takes no keyboard focus either:
  // Tab and Shift+Tab go round the popup's controls (and the toolbar).
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget* before, QWidget* now) {
    if (!now || !m_overlay || !m_model.isPairingOverlayPresented() || !m_content->isAncestorOf(now)) return;
    const bool backwards = before && before == components::firstTabStop(m_overlay);
    if (QWidget* control = components::firstTabStop(m_overlay, backwards)) control->setFocus(Qt::TabFocusReason);
  });
  // Escape closes the popup wherever the focus is in the window, the toolbar included.
  m_closePopup = new QShortcut(QKeySequence(Qt::Key_Escape), this, [this] {
    if (m_overlay) m_overlay->close();
  });
  m_closePopup->setContext(Qt::WidgetWithChildrenShortcut);
  m_closePopup->setEnabled(false);

  const auto resync = [this] { sync(); };
  for (auto signal : {&CompanionAppModel::runtimeChanged, &CompanionAppModel::errorMessageChanged,
                      &CompanionAppModel::noticeMessageChanged, &CompanionAppModel::hasCompletedGuidedExperienceChanged,
                      &CompanionAppModel::isPairingOverlayPresentedChanged, &CompanionAppModel::releaseStatusChanged,
                      &CompanionAppModel::updateInstallStateChanged, &CompanionAppModel::isRefreshingChanged,
                      &CompanionAppModel::isBusyChanged, &CompanionAppModel::clientDraftChanged,
                      &CompanionAppModel::isCompanionAnsweringChanged})
    connect(&m_model, signal, this, resync);
  // A banner that times out leaves its room behind, so nothing moves under the
  // pointer; the room goes with the next screen or when the user dismisses it.
  connect(&m_model, &CompanionAppModel::selectedSectionChanged, this, [this] { keepBannerRoom(false); });
  connect(&m_model, &CompanionAppModel::hasCompletedGuidedExperienceChanged, this, [this] { keepBannerRoom(false); });
  sync();
}

DashboardWindowView::~DashboardWindowView() {
  // The sheet is a child window; it must not report its closing to a half-destroyed view.
  if (m_sheet) m_sheet->disconnect(this);
}

QWidget* DashboardWindowView::makeToolbar() {
  auto* bar = new QWidget;
  bar->setObjectName(QStringLiteral("toolbar"));
  auto* row = components::hstack(bar, 8);
  row->setContentsMargins(16, 8, 16, 8);
  row->addStretch(1);

  m_update = toolbarButton("updateButton");
  connect(m_update, &QToolButton::clicked, this, [this] { m_model.openUpdateAction(); });
  row->addWidget(m_update);

  m_refresh = toolbarButton("refreshButton");
  // While refreshing, a small spinner sits where the symbol was.
  m_refreshSpinner = new components::ActivitySpinner(m_refresh);
  m_refreshSpinner->setObjectName(QStringLiteral("refreshSpinner"));
  m_refreshSpinner->hide();
  connect(m_refresh, &QToolButton::clicked, this, [this] { components::runAndForget(m_model.refreshFromToolbar()); });
  row->addWidget(m_refresh);
  return bar;
}

QWidget* DashboardWindowView::makePage() {
  m_scroll = new QScrollArea;
  m_scroll->setObjectName(QStringLiteral("page"));
  m_scroll->setFrameShape(QFrame::NoFrame);
  // The page scrolls with the wheel and follows focus; it is no Tab stop of its own.
  m_scroll->setFocusPolicy(Qt::NoFocus);
  m_scroll->setWidgetResizable(true);
  m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  m_scroll->viewport()->setAutoFillBackground(false);

  auto* surface = new QWidget;
  auto* outer = components::hstack(surface, 0);
  // The column's padding plus the scroll content's own 6-point margins.
  outer->setContentsMargins(24, 18 + 6, 24, 28 + 6);
  auto* column = new QWidget;
  column->setObjectName(QStringLiteral("pageColumn"));
  column->setMaximumWidth(kColumnMaxWidth);
  column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* stack = components::vstack(column, 18);
  m_banner = new CompanionStatusBanner;
  stack->addWidget(m_banner);
  m_guided = new onboarding::CompanionGuidedOnboardingView(
      m_model, onboarding::CompanionGuidedOnboardingView::runsFromApplications());
  stack->addWidget(m_guided);
  m_dashboard = new CompanionOperationalDashboardView(m_model);
  stack->addWidget(m_dashboard);
  stack->addStretch(1);
  // Stretches rather than an alignment, so the column takes the width it is
  // given up to its maximum instead of the width its content asks for.
  // The stretches only share what is left once the column is at its maximum.
  outer->addStretch(0);
  outer->addWidget(column, 1);
  outer->addStretch(0);
  m_scroll->setWidget(surface);
  surface->setAutoFillBackground(false);  // setWidget turns it on; the canvas shows through
  return m_scroll;
}

void DashboardWindowView::keepBannerRoom(bool keep) {
  if (!m_banner) return;
  QSizePolicy policy = m_banner->sizePolicy();
  if (policy.retainSizeWhenHidden() == keep) return;
  policy.setRetainSizeWhenHidden(keep);
  m_banner->setSizePolicy(policy);
}

bool DashboardWindowView::showsBootstrap() const {
  return !m_model.runtime().has_value() && !m_model.errorMessage().has_value();
}

void DashboardWindowView::ensurePage() {
  if (m_scroll) return;
  m_content->addWidget(makePage());
  // The popup lies over the page, not in a layout: it covers the whole content area.
  m_overlay = new onboarding::CompanionPairingOverlay(m_model, texts::pairingInstructions(), m_contentHost);
  m_overlay->hide();
  m_overlay->setGeometry(m_contentHost->rect());
  syncPage();
}

void DashboardWindowView::syncPage() {
  const bool operational = m_model.hasCompletedGuidedExperience();
  m_guided->setVisible(!operational);
  m_dashboard->setVisible(operational);
  syncBanner();
}

// The accessors build the page on demand, so callers always find it.
QWidget* DashboardWindowView::page() const {
  const_cast<DashboardWindowView*>(this)->ensurePage();
  return m_scroll;
}
CompanionStatusBanner* DashboardWindowView::banner() const {
  const_cast<DashboardWindowView*>(this)->ensurePage();
  return m_banner;
}
CompanionOperationalDashboardView* DashboardWindowView::operationalDashboard() const {
  const_cast<DashboardWindowView*>(this)->ensurePage();
  return m_dashboard;
}
onboarding::CompanionPairingOverlay* DashboardWindowView::pairingOverlay() const {
  const_cast<DashboardWindowView*>(this)->ensurePage();
  return m_overlay;
}
onboarding::CompanionGuidedOnboardingView* DashboardWindowView::guidedOnboarding() const {
  const_cast<DashboardWindowView*>(this)->ensurePage();
  return m_guided;
}
QWidget* DashboardWindowView::content() const { return m_content; }
ClientEditorSheet* DashboardWindowView::editorSheet() const { return m_sheet; }

void DashboardWindowView::sync() {
  if (!showsBootstrap()) ensurePage();
  m_content->setCurrentWidget(showsBootstrap() ? m_bootstrapHolder : static_cast<QWidget*>(m_scroll));
  if (m_scroll) syncPage();
  syncToolbar();
  syncOverlay();
  syncEditorSheet();
}

void DashboardWindowView::syncBanner() {
  if (!m_banner) return;
  if (const auto error = app::bannerMessageText(m_model.errorMessage())) {
    m_banner->setValues(texts::needsAttention(), *error, CompanionPalette::systemOrange(), [this] {
      keepBannerRoom(false);
      m_model.dismissError();
    });
    // The toolbar refresh starts a companion that stopped answering again.
    if (m_model.errorOffersRestart())
      m_banner->setAction(texts::restartCompanion(), [this] { m_model.refreshFromToolbar(); });
    else
      m_banner->setAction(QString(), {});
    m_banner->show();
    keepBannerRoom(true);
  } else if (const auto notice = app::bannerMessageText(m_model.noticeMessage())) {
    m_banner->setValues(texts::done(), *notice, CompanionPalette::systemBlue(), [this] {
      keepBannerRoom(false);
      m_model.dismissNotice();
    });
    m_banner->setAction(QString(), {});
    m_banner->show();
    keepBannerRoom(true);
  } else {
    m_banner->hide();
  }
}

void DashboardWindowView::syncToolbar() {
  const app::ResolvedReleaseStatus& release = m_model.releaseStatus();
  m_update->setVisible(release.updateAvailable || release.updateRequired);
  m_update->setText(m_model.updateActionLabel());
  m_update->setIcon(dashboardSymbolIcon(QStringLiteral("arrow.down.circle"), 16, CompanionPalette::primaryText()));
  m_update->setEnabled(!m_model.updateInstallState().isBusy());

  const bool refreshing = m_model.isRefreshing();
  m_refresh->setText(refreshing ? texts::refreshing() : texts::refresh());
  if (refreshing) {
    // An empty icon keeps the room the spinner is drawn in.
    QPixmap blank(16, 16);
    blank.fill(Qt::transparent);
    m_refresh->setIcon(QIcon(blank));
  } else {
    m_refresh->setIcon(SymbolIcon::icon(QStringLiteral("arrow.clockwise"), 16, CompanionPalette::primaryText()));
  }
  m_refreshSpinner->setVisible(refreshing);
  m_refreshSpinner->move(4, (m_refresh->sizeHint().height() - m_refreshSpinner->height()) / 2);
  m_refresh->setEnabled(!refreshing && !m_model.isBusy());
}

void DashboardWindowView::syncOverlay() {
  const bool presented = m_model.isPairingOverlayPresented();
  if (presented) ensurePage();
  if (!m_overlay) return;
  if (presented == m_overlay->isVisible() && presented == bool(m_content->graphicsEffect())) return;
  if (presented) {
    auto* blur = new QGraphicsBlurEffect;
    blur->setBlurRadius(2);
    blur->setBlurHints(QGraphicsBlurEffect::QualityHint);
    m_content->setGraphicsEffect(blur);
    // The page takes no clicks, scrolling or hover while the popup is up.
    m_content->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    m_overlay->setGeometry(m_contentHost->rect());
    m_overlay->show();
    m_overlay->raise();
    m_closePopup->setEnabled(true);
    if (QWidget* control = components::firstTabStop(m_overlay)) control->setFocus(Qt::OtherFocusReason);
  } else {
    m_closePopup->setEnabled(false);
    m_overlay->hide();
    m_content->setGraphicsEffect(nullptr);
    m_content->setAttribute(Qt::WA_TransparentForMouseEvents, false);
  }
}

void DashboardWindowView::syncEditorSheet() {
  const std::optional<app::ClientDraft>& draft = m_model.clientDraft();
  if (m_sheet && (!draft || m_sheet->draftIdentity() != draft->id)) closeEditorSheet();
  if (!draft || m_sheet) return;
  // One sheet per draft identity; its own edits stay in it until saved.
  m_sheet = new ClientEditorSheet(*draft, [this](app::ClientDraft edited) {
    components::runAndForget(m_model.saveClientDraft(std::move(edited)));
  }, this);
  const QUuid identity = draft->id;
  connect(m_sheet, &QDialog::finished, this, [this, identity] {
    // Cancel or the system's close: the model's draft goes, if it is still this one.
    if (m_model.clientDraft() && m_model.clientDraft()->id == identity) m_model.setClientDraft(std::nullopt);
    if (m_sheet && m_sheet->draftIdentity() == identity) closeEditorSheet();
  });
  m_sheet->open();
}

void DashboardWindowView::closeEditorSheet() {
  ClientEditorSheet* sheet = m_sheet;
  m_sheet = nullptr;
  if (!sheet) return;
  sheet->disconnect(this);
  sheet->hide();
  sheet->deleteLater();
}

bool DashboardWindowView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_contentHost && event->type() == QEvent::Resize && m_overlay) m_overlay->setGeometry(m_contentHost->rect());
  return QWidget::eventFilter(watched, event);
}

void DashboardWindowView::changeEvent(QEvent* event) {
  if (components::isAppearanceChange(event)) {
    syncToolbar();
    syncBanner();
    update();
  }
  QWidget::changeEvent(event);
}

void DashboardWindowView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only the model's first start does anything; every show asks, once the
  // window's frame is painted: the start-up screen needs nothing of it.
  components::afterFirstFrame(*this, this, [this] { m_model.startIfNeeded(); });
}

void DashboardWindowView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), CompanionPalette::canvas());
  if (!m_scroll && !m_pageQueued) {
    m_pageQueued = true;
    QTimer::singleShot(0, this, [this] { ensurePage(); });
  }
}

}  // namespace vc::macos::dashboard
