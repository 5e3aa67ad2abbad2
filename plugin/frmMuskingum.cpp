#include "frmMuskingum.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChart>
#include <QCloseEvent>
#include <QComboBox>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTimer>
#include <QToolTip>
#include <QValueAxis>
#include <cmath>

#include "ServerModule.hpp"
#include "TimeAxis.hpp"

namespace quorvale::plugin {
namespace {

// Room under the plot for the two lines of statistics, in pixels.
constexpr int kStatisticsHeight = 26;
// The design size of the form and the margin the chart keeps to its right and bottom edges.
constexpr int kFormWidthTwips = 8568;
constexpr int kFormHeightTwips = 4008;
constexpr int kChartLeftTwips = 2760, kChartTopTwips = 120, kChartWidthTwips = 5652, kChartHeightTwips = 3732;

void centre_on_screen(QWidget* w) {
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    w->move(area.center() - QPoint(w->width() / 2, w->height() / 2));
  }
}

template <class Widget>
Widget* place(Widget* w, const char* name, int left, int top, int width, int height) {
  w->setObjectName(name);
  w->setGeometry(frmMuskingum::px(left), frmMuskingum::px(top), frmMuskingum::px(width),
                 frmMuskingum::px(height));
  return w;
}

bool chartable(double v) {
  return v != QUORVALE_UNDEFINED && std::isfinite(v);
}

QLineSeries* new_series(const char* name, const QColor& color) {
  auto* s = new QLineSeries();
  s->setName(name);
  QPen pen(color);
  pen.setWidth(2);
  s->setPen(pen);
  return s;
}

// The points of one series as drawn `columns` pixel columns wide: every ordinate while there are no more
// than two per column, else the smallest and the largest of each column in the order they occur, so that
// the line still reaches every peak and trough. Ordinates without a value break the line: each run of
// columns holding a value becomes a list of its own. Ordinate r stands at x = r + 1.
std::vector<QList<QPointF>> decimated_runs(const std::vector<double>& values, int columns) {
  std::vector<QList<QPointF>> runs;
  const std::size_t n = values.size();
  if (n == 0) return runs;
  const std::size_t buckets = std::max<std::size_t>(1, static_cast<std::size_t>(columns));
  QList<QPointF> run;
  auto close_run = [&] {
    if (!run.isEmpty()) runs.push_back(std::move(run));
    run = {};
  };
  if (n <= 2 * buckets) {
    for (std::size_t r = 0; r < n; ++r) {
      if (chartable(values[r])) {
        run.append(QPointF(static_cast<double>(r + 1), values[r]));
      } else {
        close_run();
      }
    }
    close_run();
    return runs;
  }
  for (std::size_t b = 0; b < buckets; ++b) {
    const std::size_t first = b * n / buckets, last = (b + 1) * n / buckets;
    std::size_t low = n, high = n;
    for (std::size_t r = first; r < last; ++r) {
      if (!chartable(values[r])) continue;
      if (low == n || values[r] < values[low]) low = r;
      if (high == n || values[r] > values[high]) high = r;
    }
    if (low == n) {
      close_run();
      continue;
    }
    const std::size_t a = std::min(low, high), z = std::max(low, high);
    run.append(QPointF(static_cast<double>(a + 1), values[a]));
    if (z != a) run.append(QPointF(static_cast<double>(z + 1), values[z]));
  }
  close_run();
  return runs;
}

int widest_line(const QFontMetrics& metrics, const std::string& text) {
  int widest = 0;
  for (const QString& line : QString::fromStdString(text).split('\n'))
    widest = std::max(widest, metrics.horizontalAdvance(line));
  return widest;
}

QString flow_text(const std::vector<double>& values, std::size_t r) {
  if (values.empty()) return "none";
  if (r >= values.size() || !chartable(values[r])) return "no value";
  return QString::number(values[r], 'f', 2) + " cfs";
}

std::string number_text(const std::optional<double>& v, const char* format) {
  if (!v) return "undefined";
  char text[48];
  std::snprintf(text, sizeof text, format, *v);
  // A value that rounds to zero is written without a sign.
  std::string out = text;
  if ((out[0] == '-' || out[0] == '+') && out.find_first_not_of("0.", 1) == std::string::npos)
    out.erase(0, 1);
  return out;
}

}  // namespace

std::string statistics_text(const ChartData& data) {
  std::string text = "Interval " + std::to_string(data.interval_minutes) + " min";
  if (data.observed.empty()) return text + "   No observed flow to compare with.";
  if (!data.statistics) return text + "   No model output to compare with the observed flow.";
  const gof::Statistics& s = *data.statistics;
  text += "   NSE " + number_text(s.nse, "%.3f");
  text += "   KGE " + number_text(s.kge, "%.3f");
  text += "   KGE' " + number_text(s.kge_2012, "%.3f");
  text += "   RMSE " + number_text(s.rmse, "%.2f") + (s.rmse ? " cfs" : "");
  text += "   Volume error " + number_text(s.percent_bias, "%+.2f") + (s.percent_bias ? " %" : "");
  text += "   Peak error " + number_text(s.peak_flow_error_percent, "%+.2f") +
          (s.peak_flow_error_percent ? " %" : "");
  if (s.peak_timing_error_intervals) {
    const double minutes = *s.peak_timing_error_intervals * data.interval_minutes;
    text += minutes == 0.0 ? std::string(", on time")
                           : ", " + duration_text(minutes) + (minutes > 0 ? " late" : " early");
  }
  return text;
}

LegendLine::LegendLine(const QColor& color, QWidget* parent) : QWidget(parent), color_(color) {}

void LegendLine::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QPen pen(color_);
  pen.setWidth(2);
  p.setPen(pen);
  p.drawLine(0, height() / 2, width(), height() / 2);
}

FlowChart::FlowChart(QWidget* parent) : QChartView(parent), statistics_room_(kStatisticsHeight) {
  setRenderHint(QPainter::Antialiasing);
  chart()->legend()->hide();
  setMouseTracking(true);
}

void FlowChart::show_data(const ChartData& data) {
  data_ = data;
  has_data_ = true;
  rebuild();
}

void FlowChart::show_band(const std::vector<double>& band05, const std::vector<double>& band95) {
  if (!has_data_ || band05.size() != data_.inflow.size() || band95.size() != band05.size()) return;
  data_.band05 = band05;
  data_.band95 = band95;
  rebuild();
}

void FlowChart::set_statistics_room(int pixels) {
  if (pixels == statistics_room_) return;
  statistics_room_ = pixels;
  if (has_data_) rebuild();
}

void FlowChart::show_nothing() {
  data_ = ChartData{};
  has_data_ = false;
  auto* chart = new QChart();
  chart->legend()->hide();
  chart->setBackgroundRoundness(0);
  QChart* old = this->chart();
  setChart(chart);
  delete old;
}

void FlowChart::resizeEvent(QResizeEvent* event) {
  QChartView::resizeEvent(event);
  // A wider chart has more pixel columns to fill.
  if (has_data_ && width() != built_width_) rebuild();
}

void FlowChart::rebuild() {
  built_width_ = width();
  const int columns = std::max(1, width());
  auto* chart = new QChart();
  chart->legend()->hide();
  chart->setBackgroundRoundness(0);
  chart->setMargins(QMargins(4, 4, 4, 4 + statistics_room_));

  std::vector<QLineSeries*> series;
  struct Line {
    const char* name;
    QColor color;
    const std::vector<double>* values;
    bool always;
  };
  // The model line is there even when empty (a rejected Route), so that the chart says it has none; an
  // observed line only when the table has observed rows.
  const Line lines[] = {{ChartData::kInflowName, kInflowColor, &data_.inflow, true},
                        {ChartData::kModelName, kModelColor, &data_.model, true},
                        {ChartData::kObservedName, kObservedColor, &data_.observed, false}};
  for (const Line& line : lines) {
    auto runs = decimated_runs(*line.values, columns);
    if (runs.empty() && line.always) runs.emplace_back();
    for (auto& run : runs) {
      QLineSeries* s = new_series(line.name, line.color);
      s->replace(run);
      series.push_back(s);
    }
  }
  // The posterior band under the lines: at most one point per pixel column, each the band's widest
  // extent over the ordinates of its column.
  QAreaSeries* band = nullptr;
  if (!data_.band05.empty()) {
    // An area series does not own its boundary lines: the chart does, and deletes them with itself.
    auto* lower = new QLineSeries(chart);
    auto* upper = new QLineSeries(chart);
    const std::size_t n = data_.band05.size();
    const std::size_t per = std::max<std::size_t>(
        1, (n + static_cast<std::size_t>(columns) - 1) / static_cast<std::size_t>(columns));
    for (std::size_t a = 0; a < n; a += per) {
      double lo = data_.band05[a], hi = data_.band95[a];
      for (std::size_t r = a; r < std::min(n, a + per); ++r) {
        lo = std::min(lo, data_.band05[r]);
        hi = std::max(hi, data_.band95[r]);
      }
      const double x = static_cast<double>(a + std::min(per, n - a) / 2) + 1.0;
      lower->append(x, lo);
      upper->append(x, hi);
    }
    band = new QAreaSeries(upper, lower);
    band->setName("Posterior band");
    QColor fill = kModelColor;
    fill.setAlpha(70);
    band->setBrush(fill);
    band->setPen(Qt::NoPen);
    chart->addSeries(band);
  }
  for (QLineSeries* s : series) chart->addSeries(s);

  // Time axis: ordinate r stands at x = r + 1. The labels are calendar boundaries of a step chosen for
  // the span and for as many labels as the axis has room for (TimeAxis.hpp).
  auto* time_axis = new QCategoryAxis();
  time_axis->setTitleText(QString::fromStdString(data_.x_title()));
  time_axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  const std::size_t rows = data_.times.size();
  time_axis->setStartValue(0.0);
  time_axis->setRange(rows > 1 ? 1.0 : 0.0, rows > 1 ? static_cast<double>(rows) : 2.0);
  const QFontMetrics metrics(time_axis->labelsFont());
  const int axis_pixels = std::max(1, width() - 80);
  std::vector<TimeTick> ticks;
  for (int room = time_tick_capacity(axis_pixels, metrics.horizontalAdvance("00:00"));; --room) {
    ticks = time_ticks(data_.times, room);
    // Each label stands centred on its ordinate; two neighbours must not reach into each other (the axis
    // would cut the longer one short), and the first must fit left of its neighbour.
    bool fits = true;
    const double per_ordinate =
        static_cast<double>(axis_pixels) / static_cast<double>(std::max<std::size_t>(1, rows));
    for (std::size_t i = 0; fits && i + 1 < ticks.size(); ++i) {
      const double apart = static_cast<double>(ticks[i + 1].ordinate - ticks[i].ordinate) * per_ordinate;
      const int a = widest_line(metrics, ticks[i].text), b = widest_line(metrics, ticks[i + 1].text);
      fits = (a + b) / 2.0 + 12.0 <= apart;
    }
    if (room <= 1 || fits) break;
  }
  QStringList used;
  for (const TimeTick& t : ticks) {
    // A category axis holds each label once: a text seen before ("Jul" of another year) gets an invisible
    // zero-width space for each time it was seen.
    // Two-line labels (a clock time over its day) are drawn as rich text.
    QString label = QString::fromStdString(t.text).replace("\n", "<br>");
    while (used.contains(label)) label += QChar(0x200B);
    time_axis->append(label, static_cast<double>(t.ordinate) + 1.0);
    used << label;
  }

  auto* flow_axis = new QValueAxis();
  flow_axis->setTitleText(ChartData::kYTitle);
  flow_axis->setRange(data_.y_min, data_.y_max);
  flow_axis->setTickCount(ChartData::kYMajorDivisions + 1);
  flow_axis->setLabelFormat("%g");

  chart->addAxis(time_axis, Qt::AlignBottom);
  chart->addAxis(flow_axis, Qt::AlignLeft);
  for (QLineSeries* s : series) {
    s->attachAxis(time_axis);
    s->attachAxis(flow_axis);
  }
  if (band != nullptr) {
    band->attachAxis(time_axis);
    band->attachAxis(flow_axis);
  }
  QChart* old = this->chart();
  setChart(chart);
  delete old;
}

std::optional<std::size_t> FlowChart::ordinate_at(const QPoint& position) const {
  if (!has_data_ || data_.times.empty()) return std::nullopt;
  const QPointF scene = mapToScene(position);
  const QPointF at = chart()->mapFromScene(scene);
  if (!chart()->plotArea().contains(at)) return std::nullopt;
  const double x = chart()->mapToValue(at).x();
  const double r = std::round(x) - 1.0;
  if (r < 0.0) return std::size_t{0};
  return std::min(static_cast<std::size_t>(r), data_.times.size() - 1);
}

QString FlowChart::point_text(std::size_t r) const {
  if (r >= data_.times.size()) return {};
  return QString::fromStdString(full_time_text(data_.times[r])) +
         QString(" (interval %1 min)").arg(data_.interval_minutes) +
         "\nInflow: " + flow_text(data_.inflow, r) + "\nModel: " + flow_text(data_.model, r) +
         "\nObserved: " + flow_text(data_.observed, r);
}

void FlowChart::mouseMoveEvent(QMouseEvent* event) {
  QChartView::mouseMoveEvent(event);
  const QPoint position = event->position().toPoint();
  if (const auto r = ordinate_at(position)) {
    QToolTip::showText(event->globalPosition().toPoint(), point_text(*r), this);
  } else {
    QToolTip::hideText();
  }
}

int frmMuskingum::px(int twips) {
  return static_cast<int>(std::lround(static_cast<double>(twips) / kTwipsPerPixel));
}

frmMuskingum::frmMuskingum(host::Application& application, const LibraryLocation& library)
    : QWidget(nullptr), library_(library), steps_(application, library.file) {
  object_created();
  setObjectName("frmMuskingum");
  setWindowTitle(kTitle);
  setAttribute(Qt::WA_DeleteOnClose);
  // The design size is where the form opens and the least it can be; the chart takes any room added.
  resize(px(kFormWidthTwips), px(kFormHeightTwips));
  setMinimumSize(size());

  lblSelect_ = place(new QLabel("Select Table", this), "lblSelect", 120, 120, 1092, 252);
  cmbTable_ = place(new QComboBox(this), "cmbTable", 1320, 120, 1212, 288);
  cmbTable_->setEditable(false);
  lblReaches_ = place(new QLabel("No. Reaches", this), "lblReaches", 120, 480, 1212, 252);
  txtReaches_ = place(new QLineEdit("1", this), "txtReaches", 1320, 480, 1212, 288);
  lblK_ = place(new QLabel("MuskingumK", this), "lblK", 120, 840, 1212, 252);
  txtK_ = place(new QLineEdit("1", this), "txtK", 1320, 840, 1212, 288);
  lblX_ = place(new QLabel("MuskingumX", this), "lblX", 120, 1200, 1332, 252);
  txtX_ = place(new QLineEdit("0.5", this), "txtX", 1320, 1200, 1212, 288);
  cmdRoute_ = place(new QPushButton("Route", this), "cmdRoute", 120, 1680, 732, 372);
  cmdCancel_ = place(new QPushButton("Cancel", this), "cmdCancel", 960, 1680, 732, 372);
  cmdHelp_ = place(new QPushButton("Help", this), "cmdHelp", 1800, 1680, 732, 372);

  frmLegend_ = place(new QGroupBox("Legend", this), "frmLegend", 120, 2160, 2412, 1092);
  struct Entry {
    const char* label_name;
    const char* caption;
    const char* line_name;
    int label_top;
    int line_height;
    QColor color;
  };
  const Entry entries[] = {
      {"lblInflow", "Inflow", "linInflow", 240, 360, kInflowColor},
      {"lblModel", "Model Output", "linModel", 480, 600, kModelColor},
      {"lblOutflow", "Observed Flow", "linOutflow", 720, 840, kObservedColor},
  };
  for (const Entry& e : entries) {
    auto* label = new QLabel(e.caption, frmLegend_);
    label->setObjectName(e.label_name);
    label->adjustSize();
    label->move(px(840), px(e.label_top));
    // The line runs from 120 to 600 twips at its height; the widget is a few pixels high around it.
    auto* line = new LegendLine(e.color, frmLegend_);
    line->setObjectName(e.line_name);
    line->setGeometry(px(120), px(e.line_height) - 2, px(600) - px(120), 5);
  }

  // Calibrate sits in the free room left of Save Results, below the parameters it fills in.
  cmdCalibrate_ = place(new QPushButton("Calibrate", this), "cmdCalibrate", 120, 3480, 900, 372);
  cmdSave_ = place(new QPushButton("Save Results", this), "cmdSave", 1080, 3480, 1452, 372);
  cmdSave_->setEnabled(false);
  MSChart1_ = place(new FlowChart(this), "MSChart1", kChartLeftTwips, kChartTopTwips, kChartWidthTwips,
                    kChartHeightTwips);
  lblStatistics_ = new QLabel(MSChart1_);
  lblStatistics_->setObjectName("lblStatistics");
  lblStatistics_->setAlignment(Qt::AlignCenter);
  lblStatistics_->setWordWrap(true);
  QFont small = lblStatistics_->font();
  small.setPointSizeF(small.pointSizeF() * 0.85);
  lblStatistics_->setFont(small);
  lblStatistics_->setText("Interval: the spacing of the table's inflow rows, read at Route");

  txtReaches_->setToolTip("Number of sub-reaches the reach is split into: a whole number, 1 or more");
  txtK_->setToolTip("Muskingum K: the travel time through the whole reach, in hours (more than 0)");
  txtX_->setToolTip("Muskingum x: the weighting of inflow against outflow, from 0 to 0.5");
  cmdRoute_->setToolTip("Route the inflow (station 2882) at the spacing of the table's inflow rows");
  cmdCalibrate_->setToolTip(
      "Fit MuskingumK (hours) and MuskingumX to the observed flow for the number of reaches typed, then "
      "route");
  cmdSave_->setToolTip("Write the routed series into the table it was routed from");
  cmbTable_->setToolTip("The time-series table to route");

  for (QLineEdit* box : {txtReaches_, txtK_, txtX_}) {
    box->installEventFilter(this);
    connect(box, &QLineEdit::textChanged, this, [this, box] {
      mark_box(box);
      invalidate();
    });
  }
  connect(cmbTable_, &QComboBox::currentIndexChanged, this, [this] { invalidate(); });
  connect(cmdRoute_, &QPushButton::clicked, this, &frmMuskingum::onRoute);
  connect(cmdCalibrate_, &QPushButton::clicked, this, &frmMuskingum::onCalibrate);
  connect(cmdCancel_, &QPushButton::clicked, this, &frmMuskingum::onCancel);
  connect(cmdHelp_, &QPushButton::clicked, this, &frmMuskingum::onHelp);
  connect(cmdSave_, &QPushButton::clicked, this, &frmMuskingum::onSave);

  // The host has no signal for a new document: look at it while the form is open.
  document_watch_ = new QTimer(this);
  document_watch_->setInterval(250);
  connect(document_watch_, &QTimer::timeout, this, &frmMuskingum::follow_document);
  document_watch_->start();

  steps_.set_keep_going([this] {
    QApplication::processEvents();
    return !cancel_requested_;
  });

  centre_on_screen(this);
  listed_document_ = application.document();
  for (const std::string& name : steps_.initialise()) cmbTable_->addItem(QString::fromStdString(name));
  cmbTable_->setCurrentIndex(-1);
  size_table_list();
  resizeEvent(nullptr);
}

frmMuskingum::~frmMuskingum() {
  object_destroyed();
}

void frmMuskingum::init(host::Application& application) {
  steps_.use_application(application);
}

void frmMuskingum::resizeEvent(QResizeEvent*) {
  const int right = px(kFormWidthTwips) - px(kChartLeftTwips) - px(kChartWidthTwips);
  const int bottom = px(kFormHeightTwips) - px(kChartTopTwips) - px(kChartHeightTwips);
  // The table box keeps its design place and grows to the right when a name needs more room; the chart
  // then starts that much further right, so that the box never runs under it.
  const QRect box = cmbTable_->geometry();
  const int box_width = std::max(px(1212), table_box_width_);
  cmbTable_->setGeometry(box.x(), box.y(), box_width, box.height());
  const int chart_left =
      std::max(px(kChartLeftTwips), box.x() + box_width + px(kChartLeftTwips) - px(1320 + 1212));
  MSChart1_->setGeometry(chart_left, px(kChartTopTwips), width() - chart_left - right,
                         height() - px(kChartTopTwips) - bottom);
  lblStatistics_->setGeometry(0, MSChart1_->height() - MSChart1_->statistics_room() - 2, MSChart1_->width(),
                              MSChart1_->statistics_room());
}

void frmMuskingum::closeEvent(QCloseEvent* event) {
  // Closing deletes the form; while a step runs inside it, stop the step instead.
  if (busy_) {
    cancel_requested_ = true;
    close_when_done_ = true;
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

bool frmMuskingum::eventFilter(QObject* watched, QEvent* event) {
  // Leaving the box, not the window: switching to another window or opening a menu is not leaving it.
  const bool left = event->type() == QEvent::FocusOut &&
                    static_cast<QFocusEvent*>(event)->reason() != Qt::ActiveWindowFocusReason &&
                    static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason;
  if (left && !checking_box_ && !busy_) {
    auto* box = qobject_cast<QLineEdit*>(watched);
    // Pressing Route or Calibrate reports a bad box itself, once.
    QWidget* next = QApplication::focusWidget();
    const bool to_button = next == cmdRoute_ || next == cmdCalibrate_;
    if (box && !to_button) {
      checking_box_ = true;
      const char* caption = box == txtReaches_ ? kReachesBox : box == txtK_ ? kKBox : kXBox;
      steps_.check_typed_number(box->text().toStdString(), caption);
      checking_box_ = false;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void frmMuskingum::mark_box(QLineEdit* box) {
  // A text that cannot become a number by typing on gets a red background until it is put right.
  const bool hopeless = !is_partial_number(box->text().toStdString());
  box->setProperty("notNumber", hopeless);
  box->setStyleSheet(hopeless ? "QLineEdit { background-color: #ffc8c8; }" : QString());
}

void frmMuskingum::invalidate() {
  steps_.forget_route();
  update_buttons();
}

void frmMuskingum::update_buttons() {
  // While a step runs, what it was started with stays as it is on the screen.
  for (QWidget* input : std::initializer_list<QWidget*>{cmbTable_, txtReaches_, txtK_, txtX_})
    input->setEnabled(!busy_);
  cmdRoute_->setEnabled(!busy_);
  cmdCalibrate_->setEnabled(!busy_);
  cmdHelp_->setEnabled(!busy_);
  cmdSave_->setEnabled(!busy_ && steps_.can_save() &&
                       steps_.routed()->table_name == cmbTable_->currentText().toStdString());
}

void frmMuskingum::follow_document() {
  if (busy_) return;
  // Through the steps' own application, the one that init stored.
  const auto current = steps_.document();
  if (current == listed_document_.lock()) {
    update_buttons();
    return;
  }
  listed_document_ = current;
  const QString selected = cmbTable_->currentText();
  cmbTable_->blockSignals(true);
  cmbTable_->clear();
  if (current) {
    for (int i = 0; i < current->standalone_table_count(); ++i) {
      cmbTable_->addItem(QString::fromStdString(current->standalone_table(i)->name()));
    }
  }
  cmbTable_->setCurrentIndex(cmbTable_->findText(selected));
  cmbTable_->blockSignals(false);
  size_table_list();
  invalidate();
}

void frmMuskingum::size_table_list() {
  // The closed box is as wide as its longest name needs, and never narrower than its design width.
  {
    const QFontMetrics metrics(cmbTable_->font());
    int widest = 0;
    for (int i = 0; i < cmbTable_->count(); ++i)
      widest = std::max(widest, metrics.horizontalAdvance(cmbTable_->itemText(i)));
    QStyleOptionComboBox option;
    option.initFrom(cmbTable_);
    option.editable = false;
    const QSize needed = cmbTable_->style()->sizeFromContents(QStyle::CT_ComboBox, &option,
                                                              QSize(widest + 4, metrics.height()), cmbTable_);
    table_box_width_ = std::max(px(1212), needed.width());
    if (MSChart1_) resizeEvent(nullptr);
  }
  // The drop-down list is as wide as its longest name, however narrow the box.
  const QFontMetrics metrics(cmbTable_->view()->font());
  int widest = 0;
  for (int i = 0; i < cmbTable_->count(); ++i)
    widest = std::max(widest, metrics.horizontalAdvance(cmbTable_->itemText(i)));
  const int extra =
      2 * cmbTable_->view()->frameWidth() + cmbTable_->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 16;
  cmbTable_->view()->setMinimumWidth(std::max(cmbTable_->width(), widest + extra));
}

RouteRequest frmMuskingum::request() const {
  return {cmbTable_->currentText().toStdString(), txtReaches_->text().toStdString(),
          txtK_->text().toStdString(), txtX_->text().toStdString()};
}

template <class Step>
auto frmMuskingum::run_busy(Step step) {
  busy_ = true;
  cancel_requested_ = false;
  update_buttons();
  QApplication::setOverrideCursor(Qt::BusyCursor);
  struct Done {
    frmMuskingum* form;
    ~Done() {
      QApplication::restoreOverrideCursor();
      form->busy_ = false;
      form->cancel_requested_ = false;
      form->update_buttons();
      // The window was closed while the step ran: close it now that nothing runs inside it.
      if (form->close_when_done_) QTimer::singleShot(0, form, &QWidget::close);
    }
  } done{this};
  return step();
}

void frmMuskingum::onRoute() {
  if (busy_) return;
  follow_document();
  run_busy([this] { return steps_.route(request(), *this); });
  update_buttons();
}

void frmMuskingum::onCalibrate() {
  if (busy_) return;
  follow_document();
  const auto fit = run_busy([this] { return steps_.calibrate(request()); });
  if (!fit) {
    update_buttons();
    return;
  }
  // The boxes get the shortest text that reads back as the fitted values, so that routing them routes
  // exactly what was fitted (fewer digits can round a fit on the stability limit over it).
  txtK_->setText(QString::number(fit->k_hours, 'g', QLocale::FloatingPointShortest));
  txtX_->setText(QString::number(fit->x, 'g', QLocale::FloatingPointShortest));
  txtK_->setCursorPosition(0);  // the leading digits in view
  txtX_->setCursorPosition(0);
  txtReaches_->setText(QString::number(fit->reaches));
  onRoute();
  if (!fit->band05.empty()) {
    MSChart1_->show_band(fit->band05, fit->band95);
    lblStatistics_->setText(lblStatistics_->text() + "\n" + QString::fromStdString(fit->posterior_line));
  }
  if (!fit->bound_note.empty()) {
    const QString note = "Calibration stopped on a bound: " + QString::fromStdString(fit->bound_note);
    lblStatistics_->setText(lblStatistics_->text() + "\n" + note);
    lblStatistics_->setToolTip(note);
  }
  // Room for every line the statistics now have.
  const int needed = lblStatistics_->heightForWidth(MSChart1_->width());
  if (needed > kStatisticsHeight) {
    MSChart1_->set_statistics_room(needed);
    resizeEvent(nullptr);
  }
}

void frmMuskingum::onSave() {
  if (busy_) return;
  follow_document();
  if (!cmdSave_->isEnabled()) return;
  run_busy([this] { return steps_.save(); });
}

void frmMuskingum::onCancel() {
  if (busy_) {
    cancel_requested_ = true;
    return;
  }
  close();
}

void frmMuskingum::onHelp() {
  auto* help = new frmHelp(library_.directory);
  help->show();
}

void frmMuskingum::clear(const std::string& why) {
  MSChart1_->show_nothing();
  lblStatistics_->setText(QString::fromStdString("Nothing routed: " + why));
  lblStatistics_->raise();
}

void frmMuskingum::draw(const ChartData& data) {
  MSChart1_->set_statistics_room(kStatisticsHeight);
  MSChart1_->show_data(data);
  lblStatistics_->setText(QString::fromStdString(statistics_text(data)));
  lblStatistics_->setToolTip(QString());
  lblStatistics_->raise();
}

frmHelp::frmHelp(const std::string& library_directory) : QWidget(nullptr) {
  object_created();
  setObjectName("frmHelp");
  setWindowTitle("Muskingum Routing Help");
  setAttribute(Qt::WA_DeleteOnClose);
  setFixedSize(frmMuskingum::px(7116), frmMuskingum::px(2928));
  auto* text = place(new QPlainTextEdit(this), "txtHelp", 240, 240, 6492, 1932);
  text->setReadOnly(true);
  text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The text box keeps its lines apart by line feeds alone; the carriage returns of the text are dropped.
  text->setPlainText(QString::fromStdString(help_text(library_directory)).replace("\r\n", "\n"));
  auto* ok = place(new QPushButton("OK", this), "cmdOK", 3000, 2400, 1092, 372);
  connect(ok, &QPushButton::clicked, this, &QWidget::close);
  centre_on_screen(this);
}

frmHelp::~frmHelp() {
  object_destroyed();
}

}  // namespace quorvale::plugin
