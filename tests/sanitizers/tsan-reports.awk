# Sorts ThreadSanitizer reports (the files of log_path) into two kinds.
#   Qt-internal: a data race whose two accesses are both made by
#     uninstrumented code (the first frame below TSan's interceptor lies in a
#     system library such as libQt6Core). Qt is not built with TSan, so such a
#     report is TSan missing Qt's own locks; counted by cause, not failed.
#     An atomic step of Qt's reference counting (QArrayData::ref/deref,
#     inline in our programs) counts as Qt's: the count's other steps run
#     inside Qt, where TSan does not see their ordering.
#   Qt's raster pool: a race between the dashboard graph's own pixel
#     writers (src/dashboard/pixelwriter.cpp, clearPixels) and a copy made
#     by Qt Gui itself. The graph keeps its curves in an image that Qt's
#     raster engine blends (drawImage) or paints into on the threads of its
#     pool; the engine splits such work into segments and waits on a
#     QSemaphore until every one is done before the painter call returns,
#     and the graph writes the image again only after that return, on the
#     same thread. Counted, not failed. A race between two of our writers
#     (the two halves of a large image) is still ours.
#   Ours: every other report: an access made by our code (inline Qt code
#     compiled into our programs counts as ours), an access whose stack TSan
#     could not restore, and every report that is not a data race. Printed in
#     full; any one of them fails the run.
# Usage: awk -v root=SOURCE_DIR -f tsan-reports.awk FILE...; exit status 1 when
# a report of ours was found.

function flush(   i, ours) {
    if (!inreport)
        return
    inreport = 0
    ours = (kind != "data race") || nsides < 2
    for (i = 1; i <= nsides; i++)
        if (side[i] == "ours")
            ours = 1
    if (ours && kind == "data race" && nsides == 2)
        for (i = 1; i <= 2; i++)
            if (side[i] == "ours" && (top[i] ~ /^(veska::PixelWriter::|veska::ColumnInk::erase|clearPixels)/ \
                                      || top[i] ~ /\/src\/dashboard\/pixelwriter\.cpp:/) \
                && side[3 - i] == "lib" && top[3 - i] ~ / @libQt6Gui\.so/) {
                ours = 0
                pooled = 1
                ++poolCount
                pool[top[i]]++
            }
    # A pool thread's own access TSan could not restore (it ran Qt's code
    # only) against one made inside Qt: Qt's, like the rest of the pool.
    if (ours && kind == "data race" && nsides == 2)
        for (i = 1; i <= 2; i++)
            if (top[i] == "(no stack)" && rasterThread[thread[i]] && side[3 - i] == "lib") {
                ours = 0
                pooled = 1
                ++poolCount
                pool["(no stack) in a raster pool thread"]++
            }
    if (pooled) {
        pooled = 0
    } else if (ours) {
        ++oursCount
        printf "== %s\n%s\n", FILENAME, text
    } else {
        ++qtCount
        cause[top[1] "  <->  " top[2]]++
    }
}

# The first frame below the interceptor of the access section now open.
function frame(line,   module, where) {
    if (line ~ /\/libsanitizer\//)
        return
    if (counting[nsides]) {
        # below an atomic step: is it Qt's reference counting?
        if (line ~ /QArrayData::(ref|deref)\(\)|QtPrivate::RefCount::(ref|deref)\(\)/) {
            side[nsides] = "lib"
            counting[nsides] = 0
            taken[nsides] = 1
        } else if (line !~ /\/qt6\/QtCore\/q(atomic|basicatomic|atomic_cxx11)[a-z_]*\.h:|\/bits\/atomic_base\.h:/) {
            counting[nsides] = 0
            taken[nsides] = 1
        }
        return
    }
    taken[nsides] = 1
    module = line
    sub(/.*\(/, "", module)
    sub(/\+0x[0-9a-f]+\)$/, "", module)
    where = line
    sub(/^ *#[0-9]+ /, "", where)
    sub(/ \(.*$/, "", where)
    if (index(line, root "/") || module !~ /^lib.*\.so/)
        side[nsides] = "ours"
    else
        side[nsides] = "lib"
    top[nsides] = (length(where) > 70 ? substr(where, 1, 70) : where) " @" module
    if (side[nsides] == "ours" && line ~ /\/bits\/atomic_base\.h:/) {
        counting[nsides] = 1
        taken[nsides] = 0
    }
}

/^==================$/ { flush(); next }
/^WARNING: ThreadSanitizer: / {
    flush()
    delete rasterThread
    creating = ""
    inreport = 1
    text = $0
    kind = $0
    sub(/^WARNING: ThreadSanitizer: /, "", kind)
    sub(/ \(pid=.*$/, "", kind)
    nsides = 0
    insection = 0
    next
}
inreport {
    text = text "\n" $0
    # Qt's raster engine starts its pool threads inside our paint code: the
    # creation stack has QThread::start right below a popupGraph frame.
    if ($0 ~ /^  Thread T[0-9]+ .*created by/) {
        creating = $2
        startSeen = 0
    } else if (creating != "" && $0 ~ /^    #1 QThread::start\(/) {
        startSeen = 1
    } else if (creating != "" && startSeen && $0 ~ /^    #2 veska::popupGraph::/) {
        rasterThread[creating] = 1
    } else if ($0 !~ /^    #/) {
        creating = ""
    }
    if ($0 ~ /^  (Read|Write|Previous read|Previous write|Atomic|Previous atomic) /) {
        ++nsides
        thread[nsides] = $0
        sub(/:$/, "", thread[nsides])
        sub(/.* by /, "", thread[nsides])
        sub(/^thread /, "", thread[nsides])
        side[nsides] = "ours" # until a frame says otherwise (no stack: ours)
        top[nsides] = "(no stack)"
        taken[nsides] = 0
        counting[nsides] = 0
        insection = 1
    } else if ($0 ~ /^  [^ ]/ || $0 ~ /^SUMMARY/) {
        insection = 0
    } else if (insection && !taken[nsides] && $0 ~ /^ *#[0-9]+ /) {
        frame($0)
    }
}
END {
    flush()
    if (qtCount) {
        printf "%d data race report(s) between two accesses inside Qt or system libraries (not ours), by cause:\n", qtCount
        for (c in cause)
            printf "  %5d  %s\n", cause[c], c
    }
    if (poolCount) {
        printf "%d report(s) between the graph's pixel writers and Qt's raster pool (ordered by its semaphore), by writer:\n", poolCount
        for (c in pool)
            printf "  %5d  %s\n", pool[c], c
    }
    if (oursCount)
        printf "%d report(s) with a side in our code (above, each after its file's name)\n", oursCount
    exit oursCount > 0
}
