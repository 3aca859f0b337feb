// Reads the page headers and footers of binary workbooks (.xlsb) with Apache POI's own binary
// reader, independent of Quillmarch's: for every worksheet of every file named, one line
//   <file>\t<sheet name>\t<label>\t<text>
// per header or footer POI reports (label "header", "footer", "evenHeader", ...; the text with
// its section codes as POI gives it, line breaks as \n), and "<file>\t<sheet name>\tsheet\t"
// for each sheet, so that a sheet without any shows too. A file POI cannot read prints a line
// "<file>\terror\t<message>".
import java.io.InputStream;

import org.apache.poi.openxml4j.opc.OPCPackage;
import org.apache.poi.openxml4j.opc.PackageAccess;
import org.apache.poi.openxml4j.util.ZipSecureFile;
import org.apache.poi.hssf.usermodel.HSSFRichTextString;
import org.apache.poi.ss.usermodel.DataFormatter;
import org.apache.poi.ss.usermodel.RichTextString;
import org.apache.poi.xssf.model.SharedStrings;
import org.apache.poi.xssf.binary.XSSFBSheetHandler;
import org.apache.poi.xssf.binary.XSSFBStylesTable;
import org.apache.poi.xssf.eventusermodel.XSSFBReader;
import org.apache.poi.xssf.eventusermodel.XSSFReader;
import org.apache.poi.xssf.eventusermodel.XSSFSheetXMLHandler.SheetContentsHandler;
import org.apache.poi.xssf.usermodel.XSSFComment;

public class XlsbHeaderReader {
    // Cell texts are not looked at; POI's own table of them needs XML schema classes that the
    // Debian packages do not ship in a matching version.
    static final SharedStrings NO_STRINGS = new SharedStrings() {
        public RichTextString getItemAt(int idx) { return new HSSFRichTextString(""); }
        public int getCount() { return 0; }
        public int getUniqueCount() { return 0; }
    };

    public static void main(String[] args) throws Exception {
        // Real workbooks of repetitive cells compress better than POI's guard against zip bombs allows.
        ZipSecureFile.setMinInflateRatio(0);
        for (String file : args) {
            StringBuilder out = new StringBuilder();
            try (OPCPackage pkg = OPCPackage.open(file, PackageAccess.READ)) {
                XSSFBReader reader = new XSSFBReader(pkg);
                XSSFBStylesTable styles = reader.getXSSFBStylesTable();
                XSSFReader.SheetIterator sheets = (XSSFReader.SheetIterator) reader.getSheetsData();
                while (sheets.hasNext()) {
                    try (InputStream in = sheets.next()) {
                        final String sheet = sheets.getSheetName();
                        out.append(file).append('\t').append(sheet).append("\tsheet\t\n");
                        SheetContentsHandler handler = new SheetContentsHandler() {
                            public void startRow(int row) {}
                            public void endRow(int row) {}
                            public void cell(String ref, String value, XSSFComment comment) {}
                            public void headerFooter(String text, boolean isHeader, String label) {
                                out.append(file).append('\t').append(sheet).append('\t').append(label).append('\t')
                                        .append(text.replace("\n", "\\n")).append('\n');
                            }
                        };
                        new XSSFBSheetHandler(in, styles, null, NO_STRINGS, handler, new DataFormatter(), false).parse();
                    }
                }
                System.out.print(out);
            } catch (Exception e) {
                System.out.println(file + "\terror\t" + e);
            }
        }
    }
}
