#include "ui/widgets/accessible_button.hpp"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>

#include "ui/widgets/segmented_button.hpp"
#include "ui/widgets/toggle_switch.hpp"

namespace kanvio::ui::widgets {

namespace {

class ClickableAccessible : public QAccessibleWidget {
public:
    ClickableAccessible(QAbstractButton* button, QAccessible::Role role) : QAccessibleWidget(button, role) {}
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            const QString name = widget()->accessibleName();
            return name.isEmpty() ? button()->text() : name;
        }
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = button()->isChecked();
        return s;
    }
    QStringList actionNames() const override {
        return QStringList{pressAction(), toggleAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        // A plain toggle would change the state without the click the program listens to.
        if (name == pressAction() || name == toggleAction()) {
            if (widget()->isEnabled()) button()->click();
            return;
        }
        QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface* factory(const QString& class_name, QObject* object) {
    if (class_name == QLatin1String(ToggleSwitch::staticMetaObject.className()))
        if (auto* b = qobject_cast<ToggleSwitch*>(object))
            return new ClickableAccessible(b, QAccessible::CheckBox);
    if (class_name == QLatin1String(Segment::staticMetaObject.className()))
        if (auto* b = qobject_cast<Segment*>(object)) return new ClickableAccessible(b, QAccessible::PageTab);
    return nullptr;
}

} // namespace

void install_button_accessibility() {
    QAccessible::installFactory(factory);
}

} // namespace kanvio::ui::widgets
