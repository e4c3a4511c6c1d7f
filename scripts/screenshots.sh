#!/usr/bin/env bash
# Takes screenshots of the program as a user sees it: a virtual X display (Xvfb), the demo server, the
# client; the login window, the opening adverts, the main window after the demo login, the stock list, the
# window after the server published a new news text and notified it; then every step of a
# typical order (the end-to-end test, run on the same display), the windows of sent orders and the
# documents of the account statement, the customer selection and the update window. Writes
# docs/screenshots/*.png, docs/screenshots/siparis/*.png, docs/screenshots/siparis-sonrasi/*.png,
# docs/screenshots/belgeler/*.png, docs/screenshots/cari-secimi/*.png, docs/screenshots/guncelleme/*.png and
# docs/screenshots/hizli-siparis/*.png (the list window, the scanner mode, an order again, the price breakdown)
# and docs/screenshots/iki-sunucu/*.png (one dealer's windows on two servers sharing one PostgreSQL database).
# Needs xvfb, xdotool, x11-apps (xwd) and imagemagick (convert).
#
# The user and the screen: TARVIK_SHOT_USER is the demo user to log in as (dealer, rep1, rep2, type3,
# type4; dealer when not set; a representative then takes the first account of the customer selection),
# TARVIK_SHOT_SIZE the screen's size (1600x1000 when not set). With TARVIK_SHOT_MAIN set to a folder only
# the main window is photographed, into that folder: as it opens, its "Bakiyeler" tab and the order
# movements of all stocks ("Tüm Siparişler"), e.g.
#   TARVIK_SHOT_USER=rep2 TARVIK_SHOT_SIZE=1366x768 TARVIK_SHOT_MAIN=/tmp/rep2-1366 scripts/screenshots.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
for tool in Xvfb xdotool xwd; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (apt-get install xvfb xdotool x11-apps imagemagick)" >&2; exit 1; }
done
convert=/usr/bin/convert
[[ -x $convert ]] || convert=$(command -v convert)
cmake --preset default >/dev/null
user=${TARVIK_SHOT_USER:-dealer}
size=${TARVIK_SHOT_SIZE:-1600x1000}
main_only=${TARVIK_SHOT_MAIN:-}
case $user in
  dealer) login=demo ;;
  rep1 | rep2 | type3 | type4) login=${user^^} ;;
  *) echo "TARVIK_SHOT_USER: dealer, rep1, rep2, type3 or type4" >&2; exit 1 ;;
esac
[[ $size =~ ^([0-9]+)x([0-9]+)$ ]] || { echo "TARVIK_SHOT_SIZE: WIDTHxHEIGHT" >&2; exit 1; }
screen_w=${BASH_REMATCH[1]} screen_h=${BASH_REMATCH[2]}
if [[ -n $main_only ]]; then
  cmake --build --preset default --target tarvik tarvik-server
else
  cmake --build --preset default --target tarvik tarvik-server tarvik_client_tests
fi

out=${main_only:-docs/screenshots}
mkdir -p "$out"
work=$(mktemp -d)
display=:97
Xvfb $display -screen 0 "${size}x24" -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
build/server/tarvik-server --db "$work/demo.db" --demo --demo-user "$user" --listen 127.0.0.1:0 --http 127.0.0.1:0 >"$work/server.log" 2>&1 &
server=$!
client=""
trap 'kill $client $server $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 300); do grep -q '^http on' "$work/server.log" && break; sleep 0.1; done
export DISPLAY=$display XDG_CONFIG_HOME="$work/config" QTWEBENGINE_DISABLE_SANDBOX=1
export TARVIK_SERVER=$(sed -n 's/^listening on //p' "$work/server.log")
export TARVIK_WEB=$(sed -n 's/^http on //p' "$work/server.log")

shot() { xwd -root -display $display | $convert xwd:- "$out/$1.png"; echo "$out/$1.png"; }
waitfor() { for _ in $(seq 200); do xdotool search --name "$1" >/dev/null 2>&1 && return 0; sleep 0.1; done; return 1; }

build/src/app/tarvik >"$work/client.log" 2>&1 &
client=$!
waitfor '^Giriş$'
sleep 1
shot 01-giris
xdotool search --name '^Giriş$' windowactivate --sync 2>/dev/null || true
xdotool type --delay 60 "$login"
xdotool key Return
xdotool type --delay 60 "1234"
sleep 0.3
[[ -n $main_only ]] || shot 02-giris-dolu
xdotool key Return
if [[ $login != demo && $login != TYPE3 && $login != TYPE4 ]]; then
  # A representative picks an account: every account (an empty search), the first row by a double-click.
  waitfor '^Cari Seçimi$'
  sleep 1
  xdotool key Return
  sleep 2
  eval "$(xdotool search --name '^Cari Seçimi$' getwindowgeometry --shell | grep -E '^(X|Y)=')"
  xdotool mousemove $((X + 150)) $((Y + 128)) click --repeat 2 --delay 80 1
fi
waitfor 'Tarvik Vidovevi B2B Programı'
sleep 3
if [[ -n $main_only ]]; then
  xdotool key Escape # the opening adverts
  sleep 1
  shot ana-pencere
  main=$(xdotool search --name 'Tarvik Vidovevi B2B Programı' | head -1)
  # The tabs by the keyboard from the stock list's grid: "Önceki Siparişler" is the third, "Bakiyeler" the last.
  xdotool mousemove $((screen_w / 2)) $((screen_h / 2)) click 1
  xdotool key ctrl+Tab ctrl+Tab
  sleep 3
  shot onceki-siparisler
  # "Tüm Siparişler" from the row menu of the previous orders, opened by a right click on a row (the third
  # of its four entries: Up from none chosen is the last).
  xdotool mousemove $((screen_w / 2)) $((screen_h / 2)) click 3
  sleep 1
  xdotool key Up Up Return
  sleep 3
  shot siparis-hareketleri
  xdotool key Escape
  sleep 1
  xdotool mousemove $((screen_w / 2)) $((screen_h / 2)) click 1
  for _ in 1 2 3 4 5; do xdotool key ctrl+Tab; done
  sleep 4
  shot bakiyeler-sekmesi
  exit 0
fi
# The opening adverts come after the start-up loads; any key but the arrows closes them.
shot 03-acilis-reklami
xdotool key Escape
sleep 1
shot 03-ana-pencere
xdotool type --delay 40 "fren balata"
xdotool key Return
sleep 4
shot 04-stok-listesi
main=$(xdotool search --name 'Tarvik Vidovevi B2B Programı' | head -1)
xdotool windowsize "$main" 1100 800
sleep 2
shot 05-stok-listesi-dar
xdotool windowsize "$main" 1600 1000
# The distributor publishes a new news text and withdraws the strip; the notification brings both (and
# the adverts once more, closed again).
build/server/tarvik-server publish --db "$work/demo.db" --news '<b>YENİ:</b> 2027 fiyat listesi yayında — <i>Ocak kampanyası yakında</i>' \
  --banner2 none >/dev/null
build/server/tarvik-server notify --server "$TARVIK_SERVER" --db "$work/demo.db" '{}' >/dev/null
sleep 3
xdotool key Escape
sleep 1
shot 07-bildirim-sonrasi

kill $client 2>/dev/null || true
client=""
# Every step of a typical order, in real windows on the same display.
QT_QPA_PLATFORM=xcb TARVIK_ORDER_PNG_DIR="$out/siparis" build/tests/tarvik_client_tests --gtest_filter='TypicalOrder.*' >"$work/order.log" 2>&1 \
  || { cat "$work/order.log"; exit 1; }
ls "$out/siparis"/*.png
# The windows of sent orders: the order detail, the order movements, the balances tab and its dialogs.
QT_QPA_PLATFORM=xcb TARVIK_SIPARIS_PNG="$out/siparis-sonrasi" build/tests/tarvik_client_tests --gtest_filter='OrderWindows.*' \
  >"$work/order-windows.log" 2>&1 || { cat "$work/order-windows.log"; exit 1; }
ls "$out/siparis-sonrasi"/*.png
# The documents of the account statement: an invoice, a card payment with its receipt, a cheque collection.
QT_QPA_PLATFORM=xcb TARVIK_BELGE_PNG="$out/belgeler" build/tests/tarvik_client_tests --gtest_filter='Documents*' \
  >"$work/documents.log" 2>&1 || { cat "$work/documents.log"; exit 1; }
ls "$out/belgeler"/*.png
# The representatives' customer selection and the date dialog of its reports.
QT_QPA_PLATFORM=xcb TARVIK_CARI_PNG="$out/cari-secimi" build/tests/tarvik_client_tests --gtest_filter='CustomerSelectionTest.*' \
  >"$work/customers.log" 2>&1 || { cat "$work/customers.log"; exit 1; }
ls "$out/cari-secimi"/*.png
# The update window in the middle of a download.
QT_QPA_PLATFORM=xcb TARVIK_GUNCELLEME_PNG="$out/guncelleme" build/tests/tarvik_client_tests --gtest_filter='UpdaterTest.Picture' \
  >"$work/updater.log" 2>&1 || { cat "$work/updater.log"; exit 1; }
ls "$out/guncelleme"/*.png
# The opening adverts window on its first advert.
QT_QPA_PLATFORM=xcb TARVIK_REKLAM_PNG="$out/reklam" build/tests/tarvik_client_tests --gtest_filter='Adverts.OpensOnTheFirstAdvert' \
  >"$work/adverts.log" 2>&1 || { cat "$work/adverts.log"; exit 1; }
ls "$out/reklam"/*.png
# The mail window and the password change request window, filled in.
QT_QPA_PLATFORM=xcb TARVIK_MAIL_PNG="$out/mail" build/tests/tarvik_client_tests \
  --gtest_filter='Mail.TheMailArrives*:Mail.TheRequestWindowOpens*' >"$work/mail.log" 2>&1 || { cat "$work/mail.log"; exit 1; }
ls "$out/mail"/*.png
# The quick ordering windows: a list, the scanner mode, an order again, the price breakdown.
QT_QPA_PLATFORM=xcb TARVIK_HIZLI_PNG="$out/hizli-siparis" build/tests/tarvik_client_tests \
  --gtest_filter='QuickOrder.*' >"$work/hizli.log" 2>&1 || { cat "$work/hizli.log"; exit 1; }
# The same order on two servers sharing one PostgreSQL database (skipped without PostgreSQL's programs).
QT_QPA_PLATFORM=xcb TARVIK_IKI_SUNUCU_PNG="$out/iki-sunucu" build/tests/tarvik_client_tests \
  --gtest_filter='TypicalOrderOnPostgres.*' >"$work/two-servers.log" 2>&1 || { cat "$work/two-servers.log"; exit 1; }
# The reports window: last month's received orders by representative, three months with the first one
# opened, and last month's sold stocks.
QT_QPA_PLATFORM=xcb TARVIK_RAPOR_PNG="$out/raporlar" build/tests/tarvik_client_tests --gtest_filter='ReportsTest.Pictures' \
  >"$work/reports.log" 2>&1 || { cat "$work/reports.log"; exit 1; }
ls "$out/raporlar"/*.png
