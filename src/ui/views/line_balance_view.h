#pragma once

#include "balance/line_figures.h"
#include "ui/kit/base_view.h"

#include <QElapsedTimer>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QComboBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QStackedLayout;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace tmu {

class BackgroundJob;
class FitLabel;
class YamazumiChart;

// One line of the project at a time: its figures, the yamazumi chart of its stations and the
// station table. Balance runs the exact balancer beside the interface and keeps its best
// assignment as one edit; a task dragged to another bar (or moved from the table with the
// keyboard) is moved by the document, which refuses what breaks a precedence, the takt or the
// zoning, with the reason.
class LineBalanceView : public BaseView {
    Q_OBJECT
public:
    // How long a balance may search before it keeps the best assignment found.
    static constexpr double kTimeLimitSeconds = 10.0;

    LineBalanceView(QWidget *parent, Document &doc);
    ~LineBalanceView() override;

    void refresh() override;
    bool concerns(const ChangeSet &changes) const override;

    // The line shown (empty when the project has none).
    QString line_id() const { return line_id_; }
    // Shows the line; false when the project has no such line.
    bool show_line(const QString &id);

    // Balances the shown line; false when nothing started (a refusal was shown, or a balance is
    // running already).
    bool balance();
    bool balancing() const;
    void cancel_balance();
    // Moves a task to a station (0-based; the count opens a new one), as a drop on the chart does.
    bool move_task(int task, int station);
    // The task selected in the table or the chart, −1 for none; selecting shows it in both.
    int selected_task() const;
    void select_task(int task);
    // Moves the selected task one station to the left (−1) or right (+1).
    bool move_selected(int direction);

    // What Export PDF… and Export XLSX… run: the line report and the line workbook unless set
    // otherwise; unset, the buttons stay disabled. Each gets the line's id.
    using Exporter = std::function<void(const QString &line_id)>;
    void set_exporters(Exporter pdf, Exporter xlsx);

    // For tests and benchmarks.
    const LineFigures *figures() const { return figures_.get(); }
    YamazumiChart *chart() const { return chart_; }
    QTreeWidget *table() const { return table_; }
    QComboBox *line_combo() const { return combo_; }
    QLabel *empty_label() const { return empty_; }
    QString figure_text(const QString &name) const; // the value shown beside a figure's name
    QString outcome_text() const;
    QString gone_text() const;
    QString progress_text() const;
    QPushButton *button(const QString &object_name) const;
    // The station (or −1 for the tasks on none) and task (−1 for the station's own row) of a row.
    static int row_station(const QTreeWidgetItem *item);
    static int row_task(const QTreeWidgetItem *item);
    // Runs the balance's last step at once (tests stand in for the worker's thread this way).
    static balance::Result run_balancer(const balance::Problem &problem, bool by_cycle, double takt,
        int stations, const balance::Options &options);

signals:
    // A balance ended and its result was handled (applied, refused or shown as an error).
    void balance_finished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Outcome; // a balance's bounds, kept while the line still has its stations
    struct Running;

    void build_figures(QWidget *parent, QGridLayout *grid);
    void fill_lines();
    void rebuild_line();
    void fill_table();
    void fill_figures();
    void show_outcome();
    void sync_buttons();
    void show_progress();
    void balance_ended(const balance::Result &result);
    const Linea *current_line() const;
    void export_pdf(const QString &line_id);
    void export_xlsx(const QString &line_id);
    void open_move_menu();
    void new_line();
    void edit_line();
    void edit_relations();
    void delete_line();

    QString line_id_;
    std::shared_ptr<const LineFigures> figures_;
    qint64 built_version_ = -1;
    QString built_line_;

    QComboBox *combo_ = nullptr;
    QStackedLayout *pages_ = nullptr;
    QWidget *line_page_ = nullptr;
    QWidget *empty_page_ = nullptr;
    QLabel *empty_ = nullptr;
    QHash<QString, QLabel *> figure_values_;
    QLabel *outcome_ = nullptr;
    FitLabel *gone_ = nullptr;
    QWidget *progress_band_ = nullptr;
    QLabel *progress_ = nullptr;
    QLabel *no_tasks_ = nullptr;
    YamazumiChart *chart_ = nullptr;
    QTreeWidget *table_ = nullptr;
    QLabel *status_ = nullptr;
    QHash<QString, QPushButton *> buttons_;
    Exporter pdf_, xlsx_;

    BackgroundJob *job_ = nullptr;
    std::unique_ptr<Running> running_;
    QTimer *progress_timer_ = nullptr;
    QHash<QString, std::shared_ptr<Outcome>> outcomes_; // by line id, for this session
};

} // namespace tmu
