#!/usr/bin/env bash
# The test application on Direct3D 11 and, with d3d11.dll made unavailable, in software mode:
# each run shows the cleared (black) screen in its client area, logs its graphics start-up
# with an outcome word per step, shuts down with no Direct3D 11 object and no allocation left,
# and exits with 0.
source "$(dirname "$0")/../e2e/e2e-lib.sh"

# Waits until the log reports the end of start-up, then one more second of frames.
wait_started() {
  local log=$1 i
  for ((i = 0; i < 900; i++)); do
    grep -q -F "ＯＶライブラリの初期化処理終了" "$log" 2>/dev/null && { sleep 1; return 0; }
    kill -0 "$app_pid" 2>/dev/null || fail "the application ended during start-up"
    sleep 0.1
  done
  fail "start-up did not finish within 90 s"
}

# Fraction of pixels that are not pure black in rows $2 and below of the client area.
non_black_below() {
  local shot=$1 top=$2 w h
  w=${window_geometry%%x*}; h=${window_geometry#*x}; h=${h%%+*}
  convert "$shot" -crop "${w}x$((h - top))+0+$top" +repage -fill white +opaque black -format "%[fx:mean]" info:
}

run_case() {
  local name=$1 overrides=$2 dir="$scratch/$1"
  WINEDLLOVERRIDES="$overrides" start_app "$dir"
  wait_window "$app_pid"
  wait_started "$dir/Log.txt"
  local pos=${window_geometry#*+}
  import -window root -crop "${window_geometry%%+*}+${pos}" +repage "$dir/client.png"
  close_by_message
  wait_exit "$app_pid" 300
  [ "$app_rc" -eq 0 ] || fail "$name: exit code $app_rc"
  check_clean_log "$dir/Log.txt" "$name"
}

# Direct3D 11: every step of the device set-up reports success; the text line of the
# application sits in the top rows, everything below it is the cleared back buffer.
run_case d3d11 "mscoree,mshtml="
log="$scratch/d3d11/Log.txt"
log_in_order "$log" d3d11 "d3d11.dll の読み込み.... 成功" "dxgi.dll の読み込み.... 成功" "IDXGIAdapter を列挙" \
  "ID3D11Device オブジェクトを取得します.... 成功" "IDXGIDevice1->SetMaximunFrameLatency( 1 ); を実行しました" \
  "を作成します.... 成功" "IDXGIOutput を取得します.... 成功" "画面のフォーマットは DXGI_FORMAT_R8G8B8A8_UNORM です" \
  "描画用２チャンネル浮動小数点 32 ビット型カラーフォーマットは" "使用する機能レベル:D3D_FEATURE_LEVEL_" \
  "シェーダーコード関係の初期化.... 成功" "深度バッファを作成します.... 成功" "ＯＶライブラリの初期化処理終了" \
  "Direct3D11 のオブジェクト数を出力" "Direct3D11 のオブジェクト合計数 : 0"
grep -q -F "失敗" "$log" && fail "d3d11: a step failed: $(grep -F 失敗 "$log" | head -1)"
# Between the dump's header and its total, a line would name a type with live objects.
dump=$(sed -n '/Direct3D11 のオブジェクト数を出力/,/Direct3D11 のオブジェクト合計数/p' "$log" | wc -l)
[ "$dump" -eq 2 ] || fail "d3d11: objects left at shutdown: $(sed -n '/オブジェクト数を出力/,/合計数/p' "$log")"
[ "$(non_black_below "$scratch/d3d11/client.png" 80)" = 0 ] || fail "d3d11: the client area below the text is not black"
pass "Direct3D 11: cleared screen, every step successful, no object or allocation left, exit 0"

# Without d3d11.dll: the failure is logged and the same screen comes from software mode.
run_case software "mscoree,mshtml=;d3d11="
log="$scratch/software/Log.txt"
log_in_order "$log" software "d3d11.dll の読み込み.... 失敗" "DirectDraw オブジェクトの取得を行います" "ＯＶライブラリの初期化処理終了"
[ "$(non_black_below "$scratch/software/client.png" 0)" = 0 ] || fail "software: the client area is not black"
pass "software mode: start-up goes on without Direct3D 11, cleared screen, exit 0"
