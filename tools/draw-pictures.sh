#!/usr/bin/env bash
# Redraws the window pictures in src/app/pictures/ with ImageMagick 6.
# Output is byte-for-byte repeatable: metadata and time chunks are dropped,
# so rerunning the script leaves git with nothing to commit.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out="$here/../src/app/pictures"
mkdir -p "$out"

fonts=/usr/share/fonts/truetype/dejavu
bold="$fonts/DejaVuSans-Bold.ttf"
[[ -r $bold ]] || { echo "draw-pictures: missing font $bold" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Shared palette. The clear-text link sits on the background, so both use
# the same purple.
purple='#2b1642'
gridline='#3d2259'

save() {  # save <input...> <name>: write a stripped, timestamp-free PNG
    local name=${*: -1}
    convert "${@:1:$#-1}" -strip -define png:exclude-chunks=date,time \
        "PNG32:$out/$name"
}
save_opaque() {
    local name=${*: -1}
    convert "${@:1:$#-1}" -strip -define png:exclude-chunks=date,time \
        "PNG24:$out/$name"
}

# Every picture is drawn twice: at its own size and, for screens at twice
# the pixel density, natively at double size as name@2x.png (the program picks those
# by name). Coordinates below are in 1x pixels; $at maps them to the scale
# $k, keeping each 1x pixel on exactly k x k pixels.
for k in 1 2; do
sfx=''
((k == 1)) || sfx="@${k}x"
at="affine $k,0,0,$k,0.5,0.5"
((k == 1)) && at="affine 1,0,0,1,0,0"
rect() {  # rect <x1> <y1> <x2> <y2>: the 1x pixels x1..x2, y1..y2, filled whole
    echo "rectangle $(( $1 * k )),$(( $2 * k )) $(( $3 * k + k - 1 )),$(( $4 * k + k - 1 ))"
}

# --- background.png -------------------------------------------------------
# Grid pitch 11 px; lines start at 5 so the grid looks centred in 550 x 350.
grid=()
for ((x = 5; x < 550; x += 11)); do grid+=(-draw "$at line $x,0 $x,349"); done
for ((y = 5; y < 350; y += 11)); do grid+=(-draw "$at line 0,$y 549,$y"); done

# Address in the bottom strip, centred in x 16..545, y 296..345.
convert -background none -fill white -font "$bold" -pointsize $(( 30 * k )) \
    label:'http://www.vantrel.example' -trim +repage \
    -gravity center -background none -extent $(( 530 * k ))x$(( 50 * k )) "$tmp/address.png"

save_opaque -size $(( 550 * k ))x$(( 350 * k )) "xc:$purple" +antialias -stroke "$gridline" \
    -strokewidth 1 "${grid[@]}" \
    -stroke none -fill white \
    -draw "$(rect 10 18 400 256)" \
    -draw "$(rect 16 292 534 293)" \
    -antialias "$tmp/address.png" -gravity northwest -geometry +$(( 16 * k ))+$(( 296 * k )) \
    -composite "background$sfx.png"

# --- test.png / exit.png ----------------------------------------------------
# Rounded blue bar: vertical gradient, a soft highlight over the top half and
# a darker one-pixel rim so it still reads as a button on the purple grid.
convert -size $(( 120 * k ))x$(( 30 * k )) gradient:'#5fa2ee-#1d56a8' "$tmp/fill.png"
convert -size $(( 120 * k ))x$(( 30 * k )) xc:none -fill white \
    -draw "$at roundrectangle 0,0 119,29 8,8" "$tmp/mask.png"
convert -size $(( 120 * k ))x$(( 30 * k )) xc:none -fill 'rgba(255,255,255,0.28)' \
    -draw "$at roundrectangle 2,1 117,14 7,6" "$tmp/shine.png"
convert "$tmp/fill.png" "$tmp/shine.png" -composite \
    "$tmp/mask.png" -alpha off -compose copy_opacity -composite \
    -fill none -stroke '#123a78' -strokewidth 1 \
    -draw "$at roundrectangle 0.5,0.5 119.5,29.5 8,8" "$tmp/bar.png"

button() {  # button <word> <file>
    save "$tmp/bar.png" -gravity center -font "$bold" -pointsize $(( 15 * k )) \
        -fill 'rgba(0,0,30,0.45)' -annotate +0+$k "$1" \
        -fill white -annotate +0+0 "$1" "$2"
}
button Test "test$sfx.png"
button Exit "exit$sfx.png"

# --- cleartext.png --------------------------------------------------------
# Transparent, so it blends with whatever grid cell it lands on. The
# underline is sized from the rendered words so it ends where they end.
convert -background none -fill white -font "$bold" -pointsize $(( 13 * k )) \
    label:'Clear Text' -trim +repage "$tmp/words.png"
words_w=$(identify -format '%w' "$tmp/words.png")
words_h=$(identify -format '%h' "$tmp/words.png")
words_y=$(( (30 * k - words_h - 3 * k) / 2 ))
rule_y=$(( words_y + words_h + 2 * k ))
save -size $(( 120 * k ))x$(( 30 * k )) xc:none \
    -fill '#2f6fc8' -stroke '#9cc6f5' -strokewidth 1.5 \
    -draw "$at circle 13,15 13,3.5" \
    -stroke '#e02424' -strokewidth 3.5 \
    -draw "$at stroke-linecap round line 8.5,10.5 17.5,19.5 line 17.5,10.5 8.5,19.5" \
    -stroke none "$tmp/words.png" -geometry "+$(( 31 * k ))+$words_y" -composite \
    -fill white \
    -draw "rectangle $(( 31 * k )),$rule_y $(( 31 * k + words_w - 1 )),$(( rule_y + k - 1 ))" \
    "cleartext$sfx.png"

# --- icon-16.png / icon-48.png ------------------------------------------
# Each size is drawn natively rather than scaled, so the 16 px one stays sharp.
tick48='polyline 12,25 20,33 36,14'
save -size $(( 48 * k ))x$(( 48 * k )) xc:none \
    -fill '#173f86' -draw "$at roundrectangle 0,0 47,47 6,6" \
    -fill '#6fa8ec' -draw "$at roundrectangle 2,2 45,45 5,5" \
    -fill '#2a66c4' -draw "$at roundrectangle 4,4 43,43 4,4" \
    -fill none -stroke '#0f5a1a' -strokewidth 9 \
    -draw "$at stroke-linecap round stroke-linejoin round $tick48" \
    -stroke '#3fd84a' -strokewidth 6 \
    -draw "$at stroke-linecap round stroke-linejoin round $tick48" \
    "icon-48$sfx.png"

save -size $(( 16 * k ))x$(( 16 * k )) xc:none \
    -fill '#173f86' -draw "$(rect 0 0 15 15)" \
    -fill '#2a66c4' -draw "$(rect 1 1 14 14)" \
    -fill none -stroke '#3fd84a' -strokewidth 2.5 \
    -draw "$at stroke-linecap round stroke-linejoin round polyline 3.5,8 6.5,11 12.5,4.5" \
    "icon-16$sfx.png"
done

# --- icon-128.png / icon-256.png / icon.svg ---------------------------------
# The desktop menu's sizes of the same icon; the larger ones keep the 48 px
# design at scale, and the SVG draws it once more for any size.
big_icon() {  # big_icon <size>
    local s=$1
    p() { awk -v v="$1" -v s="$s" 'BEGIN { printf "%.2f", v * s / 48 }'; }
    local tick="polyline $(p 12),$(p 25) $(p 20),$(p 33) $(p 36),$(p 14)"
    save -size "${s}x${s}" xc:none \
        -fill '#173f86' -draw "roundrectangle 0,0 $((s - 1)),$((s - 1)) $(p 6),$(p 6)" \
        -fill '#6fa8ec' -draw "roundrectangle $(p 2),$(p 2) $(p 45.9),$(p 45.9) $(p 5),$(p 5)" \
        -fill '#2a66c4' -draw "roundrectangle $(p 4),$(p 4) $(p 43.9),$(p 43.9) $(p 4),$(p 4)" \
        -fill none -stroke '#0f5a1a' -strokewidth "$(p 9)" \
        -draw "stroke-linecap round stroke-linejoin round $tick" \
        -stroke '#3fd84a' -strokewidth "$(p 6)" \
        -draw "stroke-linecap round stroke-linejoin round $tick" \
        "icon-$s.png"
}
big_icon 128
big_icon 256

cat >"$out/icon.svg" <<'SVG'
<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48" viewBox="0 0 48 48">
  <rect x="0" y="0" width="48" height="48" rx="6" fill="#173f86"/>
  <rect x="2" y="2" width="44" height="44" rx="5" fill="#6fa8ec"/>
  <rect x="4" y="4" width="40" height="40" rx="4" fill="#2a66c4"/>
  <g fill="none" stroke-linecap="round" stroke-linejoin="round">
    <polyline points="12,25 20,33 36,14" stroke="#0f5a1a" stroke-width="9"/>
    <polyline points="12,25 20,33 36,14" stroke="#3fd84a" stroke-width="6"/>
  </g>
</svg>
SVG
