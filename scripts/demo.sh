#!/usr/bin/env bash
# Builds the programs, starts tarvik-server with a demo database on a free loopback port, talks to it with
# tarvik-call (a whole order), then runs the desktop client against it: log in as DEMO / 1234.
#   scripts/demo.sh [dealer|rep1|rep2|type3|type4]   registers this computer for that demo user instead
#   (names and passwords in the README); tarvik-call then works as that user.
# The call port speaks TLS with a self-signed certificate made here for 127.0.0.1 and localhost; the
# clients trust exactly that certificate (TARVIK_TLS_CA). The web site stays plain HTTP on loopback.
set -euo pipefail
cd "$(dirname "$0")/.."
role=${1:-dealer}
case $role in
  dealer) user=DEMO account=100 ;;
  rep1 | rep2) user=${role^^} account=100 ;;   # account 100 is representative 1's; REP2 sees every account
  type3) user=TYPE3 account=103 ;;
  type4) user=TYPE4 account=104 ;;
  *) echo "usage: scripts/demo.sh [dealer|rep1|rep2|type3|type4]" >&2; exit 2 ;;
esac
scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target tarvik-server tarvik-call tarvik

log=$(mktemp)
heard=$(mktemp)
data=$(mktemp -d)
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 30 -subj /CN=localhost \
  -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" -keyout "$data/key.pem" -out "$data/cert.pem" 2>/dev/null
build/server/tarvik-server --db "$data/demo.db" --demo --demo-user "$role" --listen 127.0.0.1:0 --http 127.0.0.1:0 \
  --tls-cert "$data/cert.pem" --tls-key "$data/key.pem" >"$log" &
server=$!
listener=""
trap 'kill $listener $server 2>/dev/null; rm -rf "$log" "$heard" "$data"' EXIT
for _ in $(seq 300); do grep -q '^http on' "$log" && break; sleep 0.1; done
address=$(sed -n 's/^listening on //p' "$log")
echo "tarvik-server is listening on $address (TLS); its web site is on $(sed -n 's/^http on //p' "$log")"
export TARVIK_SERVER=$address
# The client, tarvik-call and 'tarvik-server notify' trust exactly the demo's certificate.
export TARVIK_TLS_CA=$data/cert.pem
export TARVIK_WEB=$(sed -n 's/^http on //p' "$log")
# tarvik-call connects as the demo user, as the client does after its login (this computer is registered
# for him; --machine ID would present another machine).
export TARVIK_USER=$user TARVIK_PASSWORD=1234

set -x
build/tools/tarvik-call EchoString '"Merhaba ığüşöç"'
build/tools/tarvik-call ReverseString '"Tarvik Vidovevi"'
build/tools/tarvik-call --dry-run SepetHepsiniSil '{"FADI":"ALI","FCARINO":120}'
build/tools/tarvik-call --whoami
build/tools/tarvik-call --check
TARVIK_TLS_CA= TARVIK_TLS=off build/tools/tarvik-call --check || true   # plain TCP to the TLS port: refused, with the reason
machine=$(build/tools/tarvik-call --whoami | sed 's/.*"BILGISAYARID":"\([^"]*\)".*/\1/')
build/tools/tarvik-call BuyukGetir "\"$machine\""
build/tools/tarvik-call --user "$user" --password yanlis BuyukGetir "\"$machine\""   # wrong password: FSIFRE is not it
build/tools/tarvik-call StokAraGetir '"SU POMPASI KARTALPAR"' "{\"FCARINO\":$account}" | cut -c1-1500
build/tools/tarvik-call --machine 00-00-5E-00-53-01 --user "" --password "" CariEkstreVer "$account" || true   # an unregistered machine: refused
{ set +x; } 2>/dev/null

echo
echo "A whole order through tarvik-call: add two lines to the basket, send the selected lines, see the order."
set -x
build/tools/tarvik-call SepetEkle2 "{\"FCARINO\":$account}" "$account" 10001 '""' '""' 2 20 150.0 10 1 0 0 0 0
build/tools/tarvik-call SepetEkle2 "{\"FCARINO\":$account}" "$account" 10002 '""' '""' 1 20 80.0 10 1 0 0 0 0
build/tools/tarvik-call SepetVer2 "$account" | cut -c1-1200
build/tools/tarvik-call SiparisKaydet "{\"FCARINO\":$account}" "$account" 2 1 '"Demo siparişi"' 1 1
build/tools/tarvik-call SepetVer2 "$account" | cut -c1-400
{ set +x; } 2>/dev/null
order=$(build/tools/tarvik-call OncekiSiparisler "$account" | sed 's/.*"rows":\[\[[0-9]*,\([0-9]*\).*/\1/')
echo "the newest order is $order"
set -x
build/tools/tarvik-call SiparisAyrintisi2 "$account" "$order" | cut -c1-1200
build/tools/tarvik-call SiparisAytintisiDip 0 "$order"
build/tools/tarvik-call BalonGetir "{\"FCARINO\":$account}"
build/tools/tarvik-call --save "$data/ekstre.pdf" RaporGetir 6 6 1 "$account" '"."' "$(( $(date +%s) / 86400 + 25569 ))" "$(( $(date +%s) / 86400 + 25569 ))"
{ set +x; } 2>/dev/null
ls -l "$data/ekstre.pdf"

# A client on the notification channel, and a notification from the server.
build/tools/tarvik-call --listen >"$heard" 2>/dev/null &
listener=$!
sleep 1
# notify is administrative: it presents the admin secret the server made beside its database.
echo "+ build/server/tarvik-server notify --db \$data/demo.db '{\"duyuru\":\"Yeni kampanya\"}'   (clients that answered true:)"
build/server/tarvik-server notify --db "$data/demo.db" '{"duyuru":"Yeni kampanya"}'
sleep 0.2
echo "the listening client printed:"
cat "$heard"

echo
if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  echo "Starting the program. Log in as $user, password 1234."
  [[ $(id -u) -eq 0 ]] && export QTWEBENGINE_DISABLE_SANDBOX=1
  build/src/app/tarvik || true
else
  echo "No display: to see the program, run this script on a desktop, or under Xvfb (scripts/screenshots.sh)."
fi
