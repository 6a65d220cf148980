// The path plugin's constants. A plugin script is the body of a function.
Object.defineProperty(window[$BRIDGE$].plugins, 'path', {
  value: { sep: $SEP$, delimiter: $DELIMITER$ },
});
