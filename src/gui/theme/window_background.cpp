#include "gui/theme/window_background.h"

#include "app/theme/palette.h"
#include "app/theme/theme_settings.h"
#include "gui/model_watch.h"
#include "gui/theme/theme_colors.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>

namespace tolvex {

WindowBackground::WindowBackground(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    ModelWatch::watch(this, [this] { backgroundChanged(); });
}

bool WindowBackground::hasCompositor() {
    return QGuiApplication::platformName().startsWith(QStringLiteral("wayland"));
}

void WindowBackground::backgroundChanged() {
    const bool glass = *ThemeSettings::shared().background == WindowBackgroundStyle::glass;
    if (QWidget* const top = window(); top != this && glass && hasCompositor()) {
        top->setAttribute(Qt::WA_TranslucentBackground);
    }
    update();
}

void WindowBackground::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    switch (*ThemeSettings::shared().background) {
    case WindowBackgroundStyle::gradient: {
        QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
        gradient.setColorAt(0, resolved(palette::windowGradient[0], this));
        gradient.setColorAt(1, resolved(palette::windowGradient[1], this));
        painter.fillRect(rect(), gradient);
        break;
    }
    case WindowBackgroundStyle::solid:
        painter.fillRect(rect(), resolved(solidBackgroundColor, this));
        break;
    case WindowBackgroundStyle::glass:
        if (!hasCompositor()) {
            painter.fillRect(rect(), resolved(solidBackgroundColor, this));
        }
        painter.fillRect(rect(), resolved(glassTintColor.withOpacity(palette::glassTintOpacity), this));
        break;
    }
}

} // namespace tolvex
