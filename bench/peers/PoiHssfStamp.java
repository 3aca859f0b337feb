// The benchmark's job done with Apache POI's HSSF: open each legacy workbook, write the stamps into
// the header and footer sections of every sheet, write it under its own name into the output folder.
//
//   java -cp <classes>:<POI's jars> PoiHssfStamp JOB.json OUTPUT_DIR WORKBOOK...
//
// JOB.json as for openpyxl_stamp.py: {"slots": [{"part": "oddHeader"|"oddFooter", "section":
// "L"|"C"|"R", "stamp": TEXT, "append": BOOL}, ...]}, one slot a line as bench/run writes it. A
// stamp is appended to the section's text (its codes and all) or replaces it.

import java.io.File;
import java.io.FileOutputStream;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.util.ArrayList;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

import org.apache.poi.hssf.usermodel.HSSFSheet;
import org.apache.poi.hssf.usermodel.HSSFWorkbook;
import org.apache.poi.poifs.filesystem.POIFSFileSystem;
import org.apache.poi.ss.usermodel.HeaderFooter;

public final class PoiHssfStamp {
    private static final class Slot {
        boolean header, append;
        char section;
        String stamp;
    }

    private static final Pattern FIELD = Pattern.compile("\"(part|section|stamp)\"\\s*:\\s*\"((?:[^\"\\\\]|\\\\.)*)\"");
    private static final Pattern APPEND = Pattern.compile("\"append\"\\s*:\\s*(true|false)");

    // The job file is bench/run's own: one flat object a slot, string values with \" and \\ escapes.
    private static List<Slot> readJob(File job) throws Exception {
        List<Slot> slots = new ArrayList<>();
        for (String line : Files.readAllLines(job.toPath(), StandardCharsets.UTF_8)) {
            if (!line.contains("\"part\"")) continue;
            Slot s = new Slot();
            Matcher m = FIELD.matcher(line);
            while (m.find()) {
                String value = m.group(2).replaceAll("\\\\(.)", "$1");
                switch (m.group(1)) {
                    case "part": s.header = value.equals("oddHeader"); break;
                    case "section": s.section = value.charAt(0); break;
                    default: s.stamp = value;
                }
            }
            Matcher a = APPEND.matcher(line);
            if (s.stamp == null || s.section == 0 || !a.find())
                throw new IllegalArgumentException(job + ": a slot without part, section, stamp or append: " + line);
            s.append = a.group(1).equals("true");
            slots.add(s);
        }
        return slots;
    }

    private static void stamp(HeaderFooter hf, Slot s) {
        switch (s.section) {
            case 'L': hf.setLeft(s.append ? hf.getLeft() + s.stamp : s.stamp); break;
            case 'C': hf.setCenter(s.append ? hf.getCenter() + s.stamp : s.stamp); break;
            default: hf.setRight(s.append ? hf.getRight() + s.stamp : s.stamp);
        }
    }

    public static void main(String[] args) throws Exception {
        if (args.length < 3) {
            System.err.println("usage: PoiHssfStamp JOB.json OUTPUT_DIR WORKBOOK...");
            System.exit(2);
        }
        List<Slot> slots = readJob(new File(args[0]));
        File outDir = new File(args[1]);
        for (int i = 2; i < args.length; ++i) {
            File source = new File(args[i]);
            // Read-only: the source stays as it is; the workbook is written anew into the output.
            try (POIFSFileSystem fs = new POIFSFileSystem(source, true);
                 HSSFWorkbook wb = new HSSFWorkbook(fs);
                 OutputStream out = new FileOutputStream(new File(outDir, source.getName()))) {
                for (int k = 0; k < wb.getNumberOfSheets(); ++k) {
                    HSSFSheet sheet = wb.getSheetAt(k);
                    for (Slot s : slots) stamp(s.header ? sheet.getHeader() : sheet.getFooter(), s);
                }
                wb.write(out);
            }
        }
    }
}
