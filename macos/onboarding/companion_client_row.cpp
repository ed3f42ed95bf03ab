/*
 * Builds one client's row from a single ClientConfig value and three callbacks. The constructor
 * lays out a status dot, a column of text lines and a column of buttons, and nothing here updates
 * them afterwards, so changed client data needs a new row. The colour rule and the address line
 * are static functions of the config, usable without a row. The dot keeps its own copy of the
 * config and asks the colour rule again at each paint.
 */
#include "macos/onboarding/companion_client_row.h"

#include "macos/app/status_texts.h"
#include "macos/app/text_utils.h"
#include "macos/components/companion_buttons.h"
#include "macos/components/companion_palette.h"
#include "macos/components/companion_text.h"
#include "macos/onboarding/onboarding_texts.h"
#include "macos/components/view_support.h"

#include <QPainter>
#include <QPushButton>

namespace vc::macos::onboarding {

using components::ButtonRole;
using components::ButtonStyle;
using components::InsetSurface;
using components::CompanionPalette;
using components::CompanionText;
using components::ControlSize;
using components::hstack;
using components::styleButton;
using components::TextStyle;
using components::TextTone;
using components::vstack;

class CompanionClientRow::Dot : public QWidget {
 public:
  explicit Dot(const model::ClientConfig& client) : m_client(client) { setFixedSize(10, 10); }
  QColor colour() const { return statusColor(m_client); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The colour is worked out while painting rather than stored, so a repaint picks up whatever
    // the palette returns at that moment.
    painter.setBrush(colour());
    painter.drawEllipse(rect());
  }

 private:
  model::ClientConfig m_client;
};

// The port is written even when it is the scheme's usual one. With TLS off, host nas and port
// 8080, the part after the bullet begins with http and ends in nas:8080.
QString CompanionClientRow::summaryLine(const model::ClientConfig& client) {
  const QString scheme = client.useTls ? QStringLiteral("https") : QStringLiteral("http");
  return texts::clientTypeName(int(client.type)) + QStringLiteral(" • ") + scheme + QStringLiteral("://") +
         client.host + u':' + QString::number(client.port);
}

// The order matters: a recorded error wins over a good authState, so a client with both shows
// orange. The state is compared trimmed and in lower case, so " OK " counts as ok and gives green.
// Everything else, an empty state included, gets the faded secondary colour.
QColor CompanionClientRow::statusColor(const model::ClientConfig& client) {
  if (app::nilIfEmpty(client.lastError)) return CompanionPalette::systemOrange();
  if (client.authState.trimmed().toLower() == QLatin1String("ok")) return CompanionPalette::systemGreen();
  return CompanionPalette::withAlpha(CompanionPalette::secondaryText(), 0.4);
}

CompanionClientRow::CompanionClientRow(const model::ClientConfig& client, std::function<void()> editAction,
                                       std::function<void()> testAction, std::function<void()> removeAction,
                                       QWidget* parent)
    : InsetSurface(22, parent), m_dot(new Dot(client)) {
  setObjectName(QStringLiteral("clientRow"));
  const QString name = app::clientLabelText(client);
  setAccessibleName(name);
  auto* row = hstack(this, 14);
  row->setContentsMargins(16, 16, 16, 16);
  auto* dotColumn = vstack(0);
  // The extra 8 pixels on top lower the dot towards the middle of the label's line, and the
  // stretch below holds it there when the row grows taller.
  dotColumn->setContentsMargins(0, 8, 0, 0);
  dotColumn->addWidget(m_dot);
  dotColumn->addStretch();
  row->addLayout(dotColumn);

  auto* lines = vstack(5);
  auto* label = new CompanionText(name, TextStyle::headline);
  label->setObjectName(QStringLiteral("clientLabel"));
  lines->addWidget(label);
  auto* summary = new CompanionText(summaryLine(client), TextStyle::callout, std::nullopt, TextTone::secondary);
  summary->setObjectName(QStringLiteral("clientSummary"));
  lines->addWidget(summary);
  // The line is created only when there is an error text, so a row without one keeps no empty
  // space for it.
  if (const auto error = app::clientErrorText(client)) {
    auto* errorLine = new CompanionText(*error, TextStyle::caption, std::nullopt, TextTone::orange,
                                        CompanionText::Mode::wrapping);
    errorLine->setObjectName(QStringLiteral("clientError"));
    lines->addWidget(errorLine);
  }
  row->addLayout(lines, 1);

  auto* buttons = hstack(8);
  const struct {
    QString title;
    const char* name;
    std::function<void()> action;
    ButtonRole role;
  } specs[] = {{texts::edit(), "editButton", std::move(editAction), ButtonRole::normal},
               {texts::test(), "testButton", std::move(testAction), ButtonRole::normal},
               {texts::remove(), "removeButton", std::move(removeAction), ButtonRole::destructive}};
  for (const auto& spec : specs) {
    auto* button = new QPushButton(spec.title);
    button->setObjectName(QString::fromLatin1(spec.name));
    // Adding the client's name tells equal buttons of different rows apart for a screen reader:
    // Edit in the row of "Attic" is read as "Edit Attic".
    button->setAccessibleName(spec.title + QStringLiteral(" ") + name);
    styleButton(button, ButtonStyle::standard, ControlSize::regular, spec.role);
    // The lambda keeps its own copy of the callback because specs is gone once the constructor
    // ends. An empty callback is allowed and makes the click do nothing, whereas calling an empty
    // std::function would throw.
    connect(button, &QPushButton::clicked, this, [action = spec.action] {
      if (action) action();
    });
    buttons->addWidget(button);
  }
  row->addLayout(buttons);
  // Without the top alignment the buttons would move down as a wrapping error makes the text
  // column taller.
  row->setAlignment(buttons, Qt::AlignTop);
}

QColor CompanionClientRow::dotColour() const { return m_dot->colour(); }

}  // namespace vc::macos::onboarding
