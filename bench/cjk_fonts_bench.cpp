// The CJK fallback fonts: the search over the system's fonts and the glyph
// work (both on workers in the application), the full bake of the built-in
// faces (at the start), adding the worker's glyphs to the atlas (between
// two frames), and the frames of the whole application while the faces load
// for CJK names in an English interface.
//
// BM_FramesWhileCjkFacesLoad reports max_frame_ms (the longest frame's CPU
// time on the interface thread, the glyphs' addition to the atlas included;
// the upload of the changed rows to the GPU is not part of a windowless
// frame: the window's UI probe reports it within cpu_ms), median_frame_ms,
// frames, and load_s (from the first frame until the names draw with the
// faces' glyphs). Run by hand:
//   bench_cjk_fonts --benchmark_filter=Frames
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <time.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <chrono>
#include <thread>

#include "app/application.hpp"
#include "app_fs/session/session.hpp"
#include "frame_times.hpp"
#include "l10n/ui_language.hpp"
#include "quorvan2/fonts_cjk.hpp"
#include "quorvan2/modules.hpp"
#include "uiutils/icons.hpp"
#include "uiutils/imgui_ext/font_set.hpp"
#include "uiutils/testing/headless_ui.hpp"

namespace {

// A folder or file below the root by name.
qv::NodeId add(qv::Snapshot& s, qv::NodeId parent, std::string_view name, std::optional<uint64_t> file_size) {
  const qv::NameId id = *s.names().intern(name);
  return file_size ? s.add_file_node(id, parent, *file_size, 0, 0, false, 1, std::nullopt)
                   : s.add_folder_node(id, parent, 0);
}

double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + ts.tv_nsec * 1e-6;
}

void BM_CjkFontSearch(benchmark::State& state) {
  for (auto _ : state) {
    auto source = qv::system_font_face_source();
    benchmark::DoNotOptimize(qv::choose_cjk_fonts(*source));
  }
}
BENCHMARK(BM_CjkFontSearch)->Unit(benchmark::kMillisecond);

// The chosen CJK faces and the code points the application bakes from them.
const std::vector<qv::CjkFont>& cjk_fonts() {
  static const std::vector<qv::CjkFont> fonts = [] {
    auto source = qv::system_font_face_source();
    auto chosen = qv::choose_cjk_fonts(*source);
    qv::assign_cjk_code_points(*source, chosen, qv::cjk_code_points());
    return chosen;
  }();
  return fonts;
}

// The toolkit's builder over the built-in faces, without and with the room
// the window keeps for fallback glyphs (what the start does once, before
// the window's first frame, on a worker).
void BM_FullBake(benchmark::State& state) {
  for (auto _ : state) {
    ImFontAtlas atlas;
    qv::ui::FontSet fonts;
    fonts.set_icon_code_points(qv::ui::icon_code_points());
    fonts.keep_room_for_fallbacks(state.range(0) != 0);
    benchmark::DoNotOptimize(fonts.build(atlas));
    state.counters["atlas_height"] = atlas.TexHeight;
  }
}
BENCHMARK(BM_FullBake)->Arg(0)->Arg(1)->ArgName("room")->Unit(benchmark::kMillisecond);

// The font worker's part: the glyphs of the baked code points at every text
// size, rasterised and placed in the room.
void BM_FallbackGlyphsOnTheWorker(benchmark::State& state) {
  std::vector<qv::ui::FallbackFace> faces;
  std::vector<char32_t> points;
  for (const qv::CjkFont& f : cjk_fonts()) {
    faces.push_back({f.bytes, f.face_index});
    points.insert(points.end(), f.code_points.begin(), f.code_points.end());
  }
  const float sizes[] = {10, 12, 14, 16, 20, 12, 14};
  for (auto _ : state) {
    qv::ui::GlyphStore glyphs;
    qv::ui::rasterize_fallback_glyphs(faces, points, sizes, glyphs);
    qv::ui::ShelfPacker packer(2048, 2560);
    benchmark::DoNotOptimize(qv::ui::place_bitmaps(packer, glyphs));
    state.counters["rows"] = packer.used_rows();
  }
  state.counters["code_points"] = static_cast<double>(points.size());
}
BENCHMARK(BM_FallbackGlyphsOnTheWorker)->Unit(benchmark::kMillisecond);

// The interface thread's part: the worker's glyphs added to the atlas
// between two frames (the texture's rows are the window's).
void BM_GlyphsIntoTheAtlas(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    ImFontAtlas atlas;
    qv::ui::FontSet fonts;
    fonts.set_icon_code_points(qv::ui::icon_code_points());
    fonts.keep_room_for_fallbacks(true);
    fonts.build(atlas);
    for (const qv::CjkFont& f : cjk_fonts()) fonts.add_fallback(f.bytes, f.face_index, f.code_points);
    fonts.take_rebuild_request();
    fonts.wait_for_glyphs();
    fonts.take_rebuild_request();
    state.ResumeTiming();
    const qv::ui::AtlasChange change = fonts.update(atlas);
    state.counters["rows"] = change.end_row - change.first_row;
  }
}
BENCHMARK(BM_GlyphsIntoTheAtlas)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_FramesWhileCjkFacesLoad(benchmark::State& state) {
  std::vector<double> frames;
  double load_s = 0;
  // As the window's: the atlas keeps room for fallback glyphs.
  qv::ui::testing::HeadlessUi::reset_fonts(true);
  for (auto _ : state) {
    qv::ui::testing::HeadlessUi h;
    qv::AppBuilder builder;
    for (auto& m : qv::ui_modules()) builder.register_module(std::move(m));
    qv::CreationContext creation{h.ui(), nullptr};
    std::unique_ptr<qv::Application> app = qv::create_application(creation, std::move(builder), qv::LaunchCapture{});
    qv::l10n::set_ui_language("en-US");
    auto s = std::make_unique<qv::Snapshot>("/bench");
    add(*s, add(*s, qv::kRootId, "日本語フォルダ", std::nullopt), "readme.txt", 3000);
    add(*s, qv::kRootId, "中文文件名.txt", 2000);
    add(*s, qv::kRootId, "한국어 문서.txt", 1000);
    for (int i = 0; i < 40; ++i)
      add(*s, add(*s, qv::kRootId, "文件夹" + std::to_string(i), std::nullopt), "資料.txt", 100 + uint64_t(i));
    qv::install_snapshot(app->context(), qv::InstallKind::folder_scan, std::make_shared<std::atomic<bool>>(false),
                         "/bench", qv::SnapshotHandle(std::move(s)), true);
    app->context().session.scanning = false;
    qv::FrameInfo info;
    const auto start = std::chrono::steady_clock::now();
    auto fonts = [&] { return h.ui().temp().get<qv::CjkFallbackFonts>(qv::kCjkFallbackFontsKey); };
    int after = 0;
    while (after < 30) {
      const double t0 = thread_cpu_ms();
      h.frame([&](qv::ui::UiContext& ui) {
        app->logic(ui, info);
        app->ui(ui, info);
      });
      frames.push_back(thread_cpu_ms() - t0);
      info.previous_cpu_seconds = static_cast<float>(frames.back() / 1e3);
      ++info.frame;
      const bool in = fonts() && !fonts()->installed().empty() && !h.fonts().glyphs_pending();
      if (in) {
        ++after;
      } else {
        load_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (load_s > 120) {
          state.SkipWithError("the CJK faces did not load within 2 minutes");
          break;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(16));  // the shell sleeps between frames too
    }
  }
  if (frames.empty()) return;
  qv::bench::report_frame_times(state, std::move(frames));
  state.counters["load_s"] = load_s;
}
BENCHMARK(BM_FramesWhileCjkFacesLoad)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
