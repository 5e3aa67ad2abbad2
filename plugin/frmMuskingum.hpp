// The routing form: table list, the three parameter boxes, Route, Cancel, Help, the legend, Calibrate,
// Save Results and the chart. Positions and sizes are the form's design in twips at 15 twips to a pixel;
// the form opens at its design size and may be enlarged, the chart growing with it. Each control's object
// name is its design name (cmbTable, txtReaches, cmdRoute, MSChart1, ...).
#pragma once

#include <QChartView>
#include <QColor>
#include <QWidget>
#include <memory>

#include "RoutingSteps.hpp"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace quorvale::plugin {

// A short coloured line of the legend.
class LegendLine final : public QWidget {
  Q_OBJECT

 public:
  LegendLine(const QColor& color, QWidget* parent);
  QColor color() const { return color_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor color_;
};

// The chart of a Route. It keeps the routed series whole and draws them decimated to the minimum and the
// maximum of each pixel column, so that a series of millions of ordinates repaints at once and no peak is
// lost; the pointer's tooltip gives the exact time and the three flows of the ordinate under it.
class FlowChart final : public QChartView {
  Q_OBJECT

 public:
  explicit FlowChart(QWidget* parent);

  void show_data(const ChartData& data);
  // Adds the 5 to 95 % band of the routed flow under the lines shown (a later show_data drops it).
  void show_band(const std::vector<double>& band05, const std::vector<double>& band95);
  // Pixels kept free under the plot for the statistics line(s).
  int statistics_room() const { return statistics_room_; }
  void set_statistics_room(int pixels);
  // An empty chart: no series, no time labels.
  void show_nothing();
  const ChartData& data() const { return data_; }
  // The tooltip of ordinate r (0-based): its time and the three flows.
  QString point_text(std::size_t r) const;
  // The ordinate under a position of the view, if any.
  std::optional<std::size_t> ordinate_at(const QPoint& position) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void rebuild();

  ChartData data_;
  bool has_data_ = false;
  int built_width_ = -1;
  int statistics_room_;
};

class frmMuskingum final : public QWidget, private ChartTarget {
  Q_OBJECT

 public:
  static constexpr int kTwipsPerPixel = 15;
  static int px(int twips);

  // Runs the form's initialisation (the library check and the table list) with this application.
  frmMuskingum(host::Application& application, const LibraryLocation& library);
  ~frmMuskingum() override;

  // Stores the application reference.
  void init(host::Application& application);

  RoutingSteps& steps() { return steps_; }
  // Whether a Route, a calibration or a save is running.
  bool busy() const { return busy_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void onRoute();
  void onCalibrate();
  void onSave();
  void onCancel();
  void onHelp();
  void draw(const ChartData& chart) override;
  void clear(const std::string& why) override;
  // Forgets the last Route (Save is disabled until the next one).
  void invalidate();
  // Follows the application's document: another document reloads the table list and forgets the Route.
  void follow_document();
  void update_buttons();
  void mark_box(QLineEdit* box);
  void size_table_list();
  // The table box's width in pixels: its design width, or what its longest name needs.
  int table_box_width_ = 0;
  // Runs one long step with the window responsive and Cancel stopping it.
  template <class Step>
  auto run_busy(Step step);
  RouteRequest request() const;

  LibraryLocation library_;
  RoutingSteps steps_;
  std::weak_ptr<host::MapDocument> listed_document_;
  bool busy_ = false;
  bool cancel_requested_ = false;
  bool checking_box_ = false;
  bool close_when_done_ = false;
  QLabel* lblSelect_;
  QComboBox* cmbTable_;
  QLabel* lblReaches_;
  QLineEdit* txtReaches_;
  QLabel* lblK_;
  QLineEdit* txtK_;
  QLabel* lblX_;
  QLineEdit* txtX_;
  QPushButton* cmdRoute_;
  QPushButton* cmdCancel_;
  QPushButton* cmdHelp_;
  QGroupBox* frmLegend_;
  QPushButton* cmdCalibrate_;
  QPushButton* cmdSave_;
  FlowChart* MSChart1_;
  QLabel* lblStatistics_;
  QTimer* document_watch_;
};

class frmHelp final : public QWidget {
  Q_OBJECT

 public:
  explicit frmHelp(const std::string& library_directory);
  ~frmHelp() override;
};

// The legend and series colours: blue inflow, red model output, green observed flow.
inline const QColor kInflowColor{0, 0, 255};
inline const QColor kModelColor{255, 0, 0};
inline const QColor kObservedColor{0, 128, 0};

// The line under the chart: the interval routed at and the goodness of fit of the model output.
std::string statistics_text(const ChartData& data);

}  // namespace quorvale::plugin
