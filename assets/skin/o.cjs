/* Quillmarch's skin. When this file lies beside the program (x/o.cjs), the main window takes
   it as its style sheet: the window's own surface, its frames, its labels and its option
   buttons get the system's button-face colour in place of their white. Text boxes, combo
   boxes, the file list, the tab pages and the push buttons keep their own looks. */

#Form1 {
    background-color: palette(button);
}

#Form1 QGroupBox,
#Form1 QLabel,
#Form1 QRadioButton,
#Form1 QCheckBox {
    background-color: palette(button);
}
