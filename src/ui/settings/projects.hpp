#pragma once
// The monitored projects card: a selector of the fetched projects not monitored yet, and the
// monitored ones, each with its own notify target. Everything here writes the store at once.
#include <string>
#include <vector>

#include "core/config/project_choice.hpp"
#include "ui/settings/card.hpp"

class QComboBox;

namespace kanvio::ui {

class AppFacade;

class ProjectsCard : public SettingsCard {
    Q_OBJECT
public:
    ProjectsCard(AppFacade& app, QWidget* parent);

    // Shows the offered and the monitored projects as the configuration and the store hold
    // them now; a store that cannot be read leaves the card as it was.
    void refresh();

private:
    void _refresh();
    void _render_selector();
    void _render_projects();
    void _add_project();
    void _delete_project(const std::string& project_key);
    // False when the store could not take it (the user has been told).
    bool _set_project_target(const std::string& project_key, NotifyTarget target);

    AppFacade& _app;
    QWidget* _add_frame;
    QWidget* _registered_frame;
    QComboBox* _select = nullptr;
    std::vector<OfferedProject> _offered; // in the selector's order: its items carry the index
};

} // namespace kanvio::ui
