// The evaluator beyond single formulas: lazy IF against eager IF, nesting
// through the provider, collected references, hostile texts.
