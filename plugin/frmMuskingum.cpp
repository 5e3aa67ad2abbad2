#include "frmMuskingum.hpp"

#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QValueAxis>
#include <cmath>

#include "ServerModule.hpp"

namespace quorvale::plugin {
namespace {

// At most this many dates label the time axis; more would overlap.
constexpr int kMaxTimeLabels = 12;

void centre_on_screen(QWidget* w) {
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    w->move(area.center() - QPoint(w->width() / 2, w->height() / 2));
  }
}

template <class Widget>
Widget* place(Widget* w, const char* name, int left, int top, int width, int height) {
  w->setObjectName(name);
  w->setGeometry(frmMuskingum::px(left), frmMuskingum::px(top), frmMuskingum::px(width), frmMuskingum::px(height));
  return w;
}

QLineSeries* line_series(const char* name, const QColor& color, const std::vector<double>& values) {
  auto* s = new QLineSeries();
  s->setName(name);
  QPen pen(color);
  pen.setWidth(2);
  s->setPen(pen);
  for (std::size_t r = 0; r < values.size(); ++r) {
    // Ordinates without a value leave a gap rather than a line to -1.0E38.
    if (values[r] != QUORVALE_UNDEFINED && std::isfinite(values[r])) s->append(static_cast<double>(r + 1), values[r]);
  }
  return s;
}

}  // namespace

LegendLine::LegendLine(const QColor& color, QWidget* parent) : QWidget(parent), color_(color) {}

void LegendLine::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QPen pen(color_);
  pen.setWidth(2);
  p.setPen(pen);
  p.drawLine(0, height() / 2, width(), height() / 2);
}

int frmMuskingum::px(int twips) { return static_cast<int>(std::lround(static_cast<double>(twips) / kTwipsPerPixel)); }

frmMuskingum::frmMuskingum(host::Application& application, const LibraryLocation& library)
    : QWidget(nullptr), library_(library), steps_(application, library.file) {
  object_created();
  setObjectName("frmMuskingum");
  setWindowTitle(kTitle);
  setAttribute(Qt::WA_DeleteOnClose);
  setFixedSize(px(8568), px(4008));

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

  cmdSave_ = place(new QPushButton("Save Results", this), "cmdSave", 1080, 3480, 1452, 372);
  cmdSave_->setEnabled(false);
  MSChart1_ = place(new QChartView(this), "MSChart1", 2760, 120, 5652, 3732);
  MSChart1_->setRenderHint(QPainter::Antialiasing);
  MSChart1_->chart()->legend()->hide();

  for (QLineEdit* box : {txtReaches_, txtK_, txtX_}) {
    connect(box, &QLineEdit::textChanged, this, [this](const QString& text) { steps_.check_typed_number(text.toStdString()); });
  }
  connect(cmdRoute_, &QPushButton::clicked, this, &frmMuskingum::onRoute);
  connect(cmdCancel_, &QPushButton::clicked, this, &QWidget::close);
  connect(cmdHelp_, &QPushButton::clicked, this, &frmMuskingum::onHelp);
  connect(cmdSave_, &QPushButton::clicked, this, &frmMuskingum::onSave);

  centre_on_screen(this);
  for (const std::string& name : steps_.initialise()) cmbTable_->addItem(QString::fromStdString(name));
  cmbTable_->setCurrentIndex(-1);
}

frmMuskingum::~frmMuskingum() { object_destroyed(); }

void frmMuskingum::init(host::Application& application) { steps_.init(application); }

void frmMuskingum::onRoute() {
  const RouteRequest request{cmbTable_->currentText().toStdString(), txtReaches_->text().toStdString(),
                             txtK_->text().toStdString(), txtX_->text().toStdString()};
  if (steps_.Route(request, *this) == RouteOutcome::routed) cmdSave_->setEnabled(true);
}

void frmMuskingum::onSave() { steps_.Save(); }

void frmMuskingum::onHelp() {
  auto* help = new frmHelp(library_.directory);
  help->show();
}

void frmMuskingum::draw(const ChartData& data) {
  auto* chart = new QChart();
  chart->legend()->hide();
  chart->setBackgroundRoundness(0);
  chart->setMargins(QMargins(4, 4, 4, 4));
  QLineSeries* series[] = {
      line_series(ChartData::kInflowName, kInflowColor, data.inflow),
      line_series(ChartData::kModelName, kModelColor, data.model),
      line_series(ChartData::kObservedName, kObservedColor, data.observed),
  };
  for (QLineSeries* s : series) chart->addSeries(s);

  // Time axis: row r of the series stands at x = r; a date labels the first row of its day.
  auto* time_axis = new QCategoryAxis();
  time_axis->setTitleText(ChartData::kXTitle);
  time_axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  const int rows = static_cast<int>(data.labels.size());
  time_axis->setStartValue(0.0);
  time_axis->setRange(rows > 1 ? 1.0 : 0.0, rows > 1 ? rows : 2.0);
  std::vector<int> firsts;
  for (int r = 0; r < rows; ++r) {
    if (r == 0 || data.labels[r] != data.labels[r - 1]) firsts.push_back(r);
  }
  const std::size_t every = (firsts.size() + kMaxTimeLabels - 1) / kMaxTimeLabels;
  QStringList used;
  for (std::size_t i = 0; i < firsts.size(); i += std::max<std::size_t>(every, 1)) {
    const QString label = QString::fromStdString(data.labels[firsts[i]]);
    // A category axis holds each label once; a date seen before (rows out of time order) is not repeated.
    if (used.contains(label)) continue;
    time_axis->append(label, firsts[i] + 1.0);
    used << label;
  }

  auto* flow_axis = new QValueAxis();
  flow_axis->setTitleText(ChartData::kYTitle);
  flow_axis->setRange(data.y_min, data.y_max);
  flow_axis->setTickCount(ChartData::kYMajorDivisions + 1);
  flow_axis->setLabelFormat("%g");

  chart->addAxis(time_axis, Qt::AlignBottom);
  chart->addAxis(flow_axis, Qt::AlignLeft);
  for (QLineSeries* s : series) {
    s->attachAxis(time_axis);
    s->attachAxis(flow_axis);
  }
  QChart* old = MSChart1_->chart();
  MSChart1_->setChart(chart);
  delete old;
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

frmHelp::~frmHelp() { object_destroyed(); }

}  // namespace quorvale::plugin
