#include "event/plot.hpp"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QTimeZone>
#include <QtCharts/QAreaSeries>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLegend>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <QtGlobal>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "common/output_file.hpp"
#include "frame/frame.hpp"

namespace quorvale::event {

bool plot_available() noexcept {
  return true;
}

namespace {

// The area-weighted precipitation (mm per interval) over the subbasins that drain to element i.
std::vector<double> basin_precipitation(const Model& model, const RunResult& result, std::size_t i) {
  std::vector<double> sum(model.control.ordinate_count, 0.0);
  double area = 0.0;
  std::vector<std::size_t> stack{i};
  while (!stack.empty()) {
    const std::size_t k = stack.back();
    stack.pop_back();
    const Element& e = model.elements[k];
    // A computed subbasin's precipitation is its storm times its storm_scale (read from the storm, so that
    // the plot needs no subbasin's series kept through the run).
    if (e.kind == ElementKind::Subbasin && result.elements[k].status == ElementResult::Status::Computed) {
      const std::vector<double>& h = result.storms[e.storm].hyetograph;
      for (std::size_t t = 0; t < sum.size(); ++t) {
        const double p = e.storm_scale != 1.0 ? h[t] * e.storm_scale : h[t];
        sum[t] += p * e.area;
      }
      area += e.area;
    }
    for (std::size_t u : e.upstream) stack.push_back(u);
  }
  if (area > 0.0) {
    for (double& v : sum) v /= area;
  }
  return sum;
}

// Ordinate k as milliseconds since the epoch; the start is in seconds and the interval in minutes.
// Ordinate 3 at 15 minutes lies 2700 s, or 2,700,000 ms, after the start. The cast makes the
// product 64 bits wide.
qint64 msecs(const Model& model, std::size_t k) {
  return (model.control.start + static_cast<std::int64_t>(k) * model.control.interval_minutes * 60) * 1000;
}

}  // namespace

namespace {

// Qt needs an application (offscreen when there is no display) before anything is drawn.
std::unique_ptr<QApplication> ensure_application() {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr && std::getenv("DISPLAY") == nullptr &&
      std::getenv("WAYLAND_DISPLAY") == nullptr) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
  }
  // Qt complains about a missing runtime folder on machines without a desktop session; that says nothing
  // about the plot.
  static const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (message.startsWith("QStandardPaths:") || message.contains("propagateSizeHints")) return;
        if (previous) previous(type, context, message);
      });
  std::unique_ptr<QApplication> app;
  if (QCoreApplication::instance() == nullptr) {
    static int argc = 1;
    static char name[] = "quorvale";
    static char* argv[] = {name, nullptr};
    app = std::make_unique<QApplication>(argc, argv);
  }

  return app;
}

// The elements drawn: the outlets, or those named.
std::vector<std::size_t> chosen_elements(const Model& model, const PlotOptions& options) {
  std::vector<std::size_t> chosen;
  if (options.elements.empty()) {
    for (std::size_t i = 0; i < model.elements.size(); ++i) {
      if (!model.elements[i].downstream) chosen.push_back(i);
    }
  } else {
    for (const auto& name : options.elements) {
      const std::size_t i = model.find(name);
      if (i == model.elements.size())
        throw std::runtime_error("--plot-element: there is no element '" + name + "'.");
      chosen.push_back(i);
    }
  }
  return chosen;
}

struct Axes {
  QDateTimeAxis* time = nullptr;
  QValueAxis* flow = nullptr;
  QValueAxis* rain = nullptr;
};

// The chart with its title, legend and the three axes: time, flow (left) and hanging precipitation (right).
QChart* make_chart(const Model& model, Axes& axes) {
  const UnitSystem u = model.control.units;
  // The results files keep ASCII units; the plot writes them as they are printed.
  const QString flow_unit = QString::fromStdString(output_unit(u, "m3/s")).replace("m3", "m³");
  const QString depth_unit = QString::fromStdString(output_unit(u, "mm"));

  auto* chart = new QChart();
  chart->setTitle(QString::fromStdString(model.control.name.empty() ? "Hydrographs" : model.control.name));
  QFont title_font = chart->titleFont();
  title_font.setPointSize(14);
  title_font.setBold(true);
  chart->setTitleFont(title_font);
  chart->legend()->setAlignment(Qt::AlignBottom);

  axes.time = new QDateTimeAxis();
  axes.time->setFormat(
      model.control.ordinate_count * model.control.interval_minutes > 5 * 1440 ? "dd MMM" : "dd MMM hh:mm");
  axes.time->setTitleText("Time (model clock)");
  axes.time->setTickCount(9);
  axes.flow = new QValueAxis();
  axes.flow->setTitleText("Flow (" + flow_unit + ")");
  axes.rain = new QValueAxis();
  axes.rain->setTitleText("Precipitation (" + depth_unit + " per " +
                          QString::number(model.control.interval_minutes) + " min)");
  axes.rain->setReverse(true);
  chart->addAxis(axes.time, Qt::AlignBottom);
  chart->addAxis(axes.flow, Qt::AlignLeft);
  chart->addAxis(axes.rain, Qt::AlignRight);
  // Model times are clock times without a zone: show them as they are.
  axes.time->setRange(
      QDateTime::fromMSecsSinceEpoch(msecs(model, 0), QTimeZone::utc()),
      QDateTime::fromMSecsSinceEpoch(msecs(model, model.control.ordinate_count - 1), QTimeZone::utc()));

  return chart;
}

// One element's precipitation bars, outflow line and observed flow.
void add_element(QChart* chart, const Axes& axes, const Model& model, const RunResult& result, std::size_t i,
                 const QColor& c, double& flow_max, double& rain_max) {
  const UnitSystem u = model.control.units;
  const ElementResult& r = result.elements[i];
  const Quantity* q = r.find("outflow");
  if (q == nullptr) return;
  const std::vector<double> flows = to_output_units(u, q->unit, q->values);
  const QString name = QString::fromStdString(model.elements[i].name);

  const std::vector<double> rain = to_output_units(u, "mm", basin_precipitation(model, result, i));
  if (std::any_of(rain.begin(), rain.end(), [](double v) { return v > 0.0; })) {
    // Bars as a stepped area: each depth is drawn over the interval that ends at its ordinate.
    // An area series does not own its boundary lines: the chart does, and deletes them with itself.
    auto* upper = new QLineSeries(chart);
    auto* lower = new QLineSeries(chart);
    for (std::size_t k = 1; k < rain.size(); ++k) {
      upper->append(static_cast<qreal>(msecs(model, k - 1)), rain[k]);
      upper->append(static_cast<qreal>(msecs(model, k)), rain[k]);
      lower->append(static_cast<qreal>(msecs(model, k - 1)), 0.0);
      lower->append(static_cast<qreal>(msecs(model, k)), 0.0);
      rain_max = std::max(rain_max, rain[k]);
    }
    auto* bars = new QAreaSeries(upper, lower);
    bars->setName("Precipitation over " + name);
    QColor fill = c.lighter(170);
    fill.setAlpha(150);
    bars->setBrush(fill);
    bars->setPen(QPen(c.lighter(140), 0.5));
    chart->addSeries(bars);
    bars->attachAxis(axes.time);
    bars->attachAxis(axes.rain);
  }

  auto* line = new QLineSeries();
  line->setName("Outflow, " + name);
  for (std::size_t k = 0; k < flows.size(); ++k) {
    if (flows[k] == UNDEFINED) continue;
    line->append(static_cast<qreal>(msecs(model, k)), flows[k]);
    flow_max = std::max(flow_max, flows[k]);
  }
  line->setPen(QPen(c, 2.0));
  chart->addSeries(line);
  line->attachAxis(axes.time);
  line->attachAxis(axes.flow);

  if (const Quantity* o = r.find("observed")) {
    const std::vector<double> observed = to_output_units(u, o->unit, o->values);
    auto* points = new QLineSeries();
    points->setName("Observed, " + name);
    for (std::size_t k = 0; k < observed.size(); ++k) {
      if (observed[k] == UNDEFINED) continue;
      points->append(static_cast<qreal>(msecs(model, k)), observed[k]);
      flow_max = std::max(flow_max, observed[k]);
    }
    points->setPen(QPen(QColor(Qt::black), 1.5, Qt::DashLine));
    chart->addSeries(points);
    points->attachAxis(axes.time);
    points->attachAxis(axes.flow);
  }
}

// The chart drawn offscreen and saved as a PNG under a temporary name, renamed over `path`.
void save_png(QChart* chart, const PlotOptions& options, const std::string& path) {
  QChartView view(chart);
  view.setRenderHint(QPainter::Antialiasing);
  view.resize(options.width, options.height);
  // Laid out only once shown: on the offscreen platform that draws nothing on a screen.
  view.show();
  QApplication::processEvents();
  const QImage image = view.grab().toImage();
  view.hide();
  // Renamed over the target only once complete; a replaced file keeps its mode.
  const std::string temporary = output::create_temporary(path);
  if (!image.save(QString::fromStdString(temporary), "PNG")) {
    output::remove_temporary(temporary);
    throw std::runtime_error(path + ": the plot cannot be written; check the folder.");
  }
  if (const std::error_code ec = output::commit_temporary(temporary, path)) {
    output::remove_temporary(temporary);
    throw std::runtime_error(path + ": the plot cannot be written (" + ec.message() + ").");
  }
}

}  // namespace

void write_plot(const Model& model, const RunResult& result, const PlotOptions& options,
                const std::string& path) {
  const std::unique_ptr<QApplication> app = ensure_application();
  const std::vector<std::size_t> chosen = chosen_elements(model, options);
  Axes axes;
  QChart* chart = make_chart(model, axes);
  double flow_max = 0.0, rain_max = 0.0;
  const Qt::GlobalColor colours[] = {Qt::darkBlue,    Qt::darkRed,  Qt::darkGreen,
                                     Qt::darkMagenta, Qt::darkCyan, Qt::black};
  int colour = 0;
  for (std::size_t i : chosen) {
    if (result.elements[i].find("outflow") == nullptr) continue;
    add_element(chart, axes, model, result, i, QColor(colours[colour++ % 6]), flow_max, rain_max);
  }
  // Flows in the lower two thirds, the hanging bars in the upper third.
  axes.flow->setRange(0.0, flow_max > 0.0 ? flow_max * 1.5 : 1.0);
  axes.flow->applyNiceNumbers();
  axes.rain->setRange(0.0, rain_max > 0.0 ? rain_max * 3.0 : 1.0);
  axes.rain->applyNiceNumbers();
  axes.rain->setLabelFormat("%.0f");

  save_png(chart, options, path);
}

}  // namespace quorvale::event
