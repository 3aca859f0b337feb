// Apache POI as an independent reader of headers and footers: for every workbook named on the
// command line, one JSON object a line per sheet, in workbook order: its name, its kind
// (worksheet, chart, macro, dialog), whether it is hidden (null where POI's reader does not say),
// and the odd header's and the odd footer's sections as POI splits them, with the raw strings
// they came from.
//
//   java -cp <classes>:<POI's jars> PoiHeaders WORKBOOK...
//
// Legacy .xls/.xlt go through HSSF (the compound file opened read-only), binary .xlsb through
// POI's event reader of the binary parts. (Debian's POI ships without the OOXML schema classes,
// so its XSSF cannot read .xlsx; openpyxl reads those.) A workbook POI cannot
// read gives one object with "file" and "error", and the next workbook follows: the caller
// decides what a refusal means.

import java.io.File;
import java.io.InputStream;
import java.lang.reflect.Method;
import java.nio.charset.StandardCharsets;
import java.io.PrintStream;
import java.util.Locale;

import org.apache.poi.hssf.model.InternalSheet;
import org.apache.poi.hssf.record.BOFRecord;
import org.apache.poi.hssf.record.RecordBase;
import org.apache.poi.hssf.record.WSBoolRecord;
import org.apache.poi.hssf.usermodel.HSSFSheet;
import org.apache.poi.hssf.usermodel.HSSFWorkbook;
import org.apache.poi.hssf.usermodel.HeaderFooter;
import org.apache.poi.openxml4j.opc.OPCPackage;
import org.apache.poi.openxml4j.opc.PackageAccess;
import org.apache.poi.openxml4j.util.ZipSecureFile;
import org.apache.poi.poifs.filesystem.POIFSFileSystem;
import org.apache.poi.ss.usermodel.Footer;
import org.apache.poi.ss.usermodel.Header;
import org.apache.poi.xssf.binary.XSSFBParser;
import org.apache.poi.xssf.binary.XSSFBParseException;
import org.apache.poi.xssf.binary.XSSFBRecordType;
import org.apache.poi.xssf.eventusermodel.XSSFBReader;
import org.apache.poi.xssf.usermodel.helpers.HeaderFooterHelper;

public final class PoiHeaders {
    private static final PrintStream out = new PrintStream(System.out, false, StandardCharsets.UTF_8);

    public static void main(String[] args) {
        // POI refuses a zip entry that inflates more than a hundredfold as a possible zip bomb;
        // a worksheet of one long string repeated row after row (the corpus has one) inflates
        // some 140 times. The workbooks read here are the tests' own.
        ZipSecureFile.setMinInflateRatio(0.001);
        for (String path : args) {
            try {
                String lower = path.toLowerCase(Locale.ROOT);
                if (lower.endsWith(".xlsb")) readBinary(path);
                else readLegacy(path);
            } catch (Throwable e) {
                // Anything POI throws, including its runtime exceptions on damaged records.
                out.println("{\"file\": " + json(path) + ", \"error\": " + json(e.getClass().getSimpleName() + ": " + e.getMessage()) + "}");
            }
            out.flush();
        }
    }

    // --- .xls: HSSF ---------------------------------------------------------------------------

    // HSSF hides the raw text of a header record, and the sheet's records, behind methods it
    // does not make public.
    private static final Method rawText, internalSheet;
    static {
        try {
            rawText = HeaderFooter.class.getDeclaredMethod("getRawText");
            rawText.setAccessible(true);
            internalSheet = HSSFSheet.class.getDeclaredMethod("getSheet");
            internalSheet.setAccessible(true);
        } catch (NoSuchMethodException e) {
            throw new ExceptionInInitializerError(e);
        }
    }

    private static void readLegacy(String path) throws Exception {
        try (POIFSFileSystem fs = new POIFSFileSystem(new File(path), true);
             HSSFWorkbook wb = new HSSFWorkbook(fs)) {
            for (int i = 0; i < wb.getNumberOfSheets(); ++i) {
                HSSFSheet sheet = wb.getSheetAt(i);
                // HSSF gives every substream a sheet, chart, macro and dialog sheets included; the
                // BOF record says which kind it is, and a dialog sheet is a worksheet whose WSBOOL
                // record says so: bit 4 of its first byte, which POI 4.0.1 keeps as "wsbool2" (its
                // getDialog() looks at the other byte and is never true for Excel's dialog sheets).
                String kind = null;
                InternalSheet internal = (InternalSheet) internalSheet.invoke(sheet);
                for (RecordBase r : internal.getRecords()) {
                    if (kind == null && r instanceof BOFRecord) kind = bofKind(((BOFRecord) r).getType());
                    if ("worksheet".equals(kind) && r instanceof WSBoolRecord && (((WSBoolRecord) r).getWSBool2() & 0x10) != 0) kind = "dialog";
                }
                if (kind == null) kind = "worksheet";
                Header h = sheet.getHeader();
                Footer f = sheet.getFooter();
                boolean hidden = wb.isSheetHidden(i) || wb.isSheetVeryHidden(i);
                out.println(sheetLine(path, i, wb.getSheetName(i), kind, hidden,
                        sections(h.getLeft(), h.getCenter(), h.getRight(), (String) rawText.invoke(h)),
                        sections(f.getLeft(), f.getCenter(), f.getRight(), (String) rawText.invoke(f))));
            }
        }
    }

    private static String bofKind(int type) {
        switch (type) {
            case BOFRecord.TYPE_WORKSHEET: return "worksheet";
            case BOFRecord.TYPE_CHART: return "chart";
            case BOFRecord.TYPE_EXCEL_4_MACRO: return "macro";
            case BOFRecord.TYPE_VB_MODULE: return "module";
            default: return "bof-0x" + Integer.toHexString(type);
        }
    }

    // --- .xlsb: the binary parts, read by POI's event reader ------------------------------------

    private static final HeaderFooterHelper helper = new HeaderFooterHelper();

    // POI's reader of the header/footer record is package-private; its handler passes on only the
    // sections joined without their codes, so the record is read here through POI's own parse.
    private static final Method parseHeaderFooters, getHeader, getFooter, getRawString;
    static {
        try {
            Class<?> all = Class.forName("org.apache.poi.xssf.binary.XSSFBHeaderFooters");
            Class<?> one = Class.forName("org.apache.poi.xssf.binary.XSSFBHeaderFooter");
            parseHeaderFooters = all.getDeclaredMethod("parse", byte[].class);
            getHeader = all.getDeclaredMethod("getHeader");
            getFooter = all.getDeclaredMethod("getFooter");
            getRawString = one.getDeclaredMethod("getRawString");
            for (Method m : new Method[] {parseHeaderFooters, getHeader, getFooter, getRawString}) m.setAccessible(true);
        } catch (ReflectiveOperationException e) {
            throw new ExceptionInInitializerError(e);
        }
    }

    private static final class HeaderFooterRecord extends XSSFBParser {
        String header = "", footer = "";

        HeaderFooterRecord(InputStream in) { super(in); }

        @Override
        public void handleRecord(int type, byte[] data) throws XSSFBParseException {
            if (type != XSSFBRecordType.BrtBeginHeaderFooter.getId()) return;
            try {
                Object all = parseHeaderFooters.invoke(null, (Object) data);
                header = raw(getHeader.invoke(all));
                footer = raw(getFooter.invoke(all));
            } catch (ReflectiveOperationException e) {
                throw new XSSFBParseException("the header/footer record cannot be read: " + e.getCause());
            }
        }

        private static String raw(Object hf) throws ReflectiveOperationException {
            String s = hf == null ? null : (String) getRawString.invoke(hf);
            return s == null ? "" : s;
        }
    }

    private static void readBinary(String path) throws Exception {
        try (OPCPackage pkg = OPCPackage.open(path, PackageAccess.READ)) {
            XSSFBReader reader = new XSSFBReader(pkg);
            XSSFBReader.SheetIterator it = (XSSFBReader.SheetIterator) reader.getSheetsData();
            for (int i = 0; it.hasNext(); ++i) {
                String kind;
                HeaderFooterRecord hf;
                try (InputStream in = it.next()) {
                    String type = it.getSheetPart().getContentType();
                    kind = type.contains("worksheet") ? "worksheet"
                         : type.contains("chartsheet") ? "chart"
                         : type.contains("macrosheet") ? "macro"
                         : type.contains("dialogsheet") ? "dialog" : type;
                    hf = new HeaderFooterRecord(in);
                    hf.parse();
                }
                // The event reader does not say whether a sheet is hidden.
                out.println(sheetLine(path, i, it.getSheetName(), kind, null, split(hf.header), split(hf.footer)));
            }
        }
    }

    // --- Output ---------------------------------------------------------------------------------

    private static String split(String raw) {
        return sections(helper.getLeftSection(raw), helper.getCenterSection(raw), helper.getRightSection(raw), raw);
    }

    private static String sections(String left, String center, String right, String raw) {
        return "{\"left\": " + json(left) + ", \"center\": " + json(center) + ", \"right\": " + json(right)
             + ", \"raw\": " + json(raw) + "}";
    }

    private static String sheetLine(String path, int index, String name, String kind, Boolean hidden, String header,
                                    String footer) {
        return "{\"file\": " + json(path) + ", \"sheet\": " + index + ", \"name\": " + json(name)
             + ", \"kind\": " + json(kind) + ", \"worksheet\": " + kind.equals("worksheet") + ", \"hidden\": " + hidden
             + ", \"header\": " + header + ", \"footer\": " + footer + "}";
    }

    private static String json(String s) {
        if (s == null) return "\"\"";
        StringBuilder b = new StringBuilder("\"");
        for (int i = 0; i < s.length(); ++i) {
            char c = s.charAt(i);
            switch (c) {
                case '"': b.append("\\\""); break;
                case '\\': b.append("\\\\"); break;
                case '\n': b.append("\\n"); break;
                case '\r': b.append("\\r"); break;
                case '\t': b.append("\\t"); break;
                default:
                    if (c < 0x20) b.append(String.format("\\u%04x", (int) c));
                    else b.append(c);
            }
        }
        return b.append('"').toString();
    }
}
