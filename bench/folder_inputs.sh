# The inputs of bench/folder.sh and bench/mod.sh, sourced by them: a 64 MiB flash file of FOLDER_ROWS (70,000)
# resources at $work/f.ppm, extracted with extract --all into $work/x, then FOLDER_CHANGED (20,000) of its files
# changed: blobs spread over the whole table (every other row is a blob of pseudo-random bytes, the others are
# pictures), so that every replacement shifts most of the rows after it; a third longer, a third shorter, a third
# the same size with another last byte. The changed files' paths go to $work/list.
# Needs: $cli, $tool, $work.
rows=${FOLDER_ROWS:-70000}
changed=${FOLDER_CHANGED:-20000}
file=$work/f.ppm
"$tool" make "$file" 64 "$rows" plain >/dev/null
"$cli" extract "$file" --all --dir "$work/x" >/dev/null 2>&1
python3 - "$work/x" "$changed" "$work/list" <<'EOF'
import os, sys
folder, count, listing = sys.argv[1], int(sys.argv[2]), sys.argv[3]
names = sorted(n for n in os.listdir(folder) if not n.endswith(".json") and not n.endswith((".gif", ".png", ".jpg")))
step = max(1, len(names) // count)
chosen = names[::step][:count]
with open(listing, "w") as out:
    for k, name in enumerate(chosen):
        path = os.path.join(folder, name)
        with open(path, "rb") as f:
            data = bytearray(f.read())
        if k % 3 == 0:
            data += bytes(16)
        elif k % 3 == 1 and len(data) > 16:
            del data[-16:]
        else:
            data[-1] ^= 0xFF
        with open(path, "wb") as f:
            f.write(data)
        out.write(path + "\n")
EOF
